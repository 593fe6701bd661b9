#include "app/map/popupui/DialogBuilder.h"

#include <cstring>

#include "app/map/popupui/ContainerUI.h"
#include "app/map/popupui/LabelUI.h"

namespace _tavmo_framework {

namespace {

std::mutex g_factoryLock;  // guards g_factory; taken before a factory's own lock
CControlFactory* g_factory = nullptr;

bool IsSkippedElement(const char* name) {
    static const char* const kSkipped[] = {"Image", "Font", "Default", "Style", "Import", "Include"};
    for (const char* skipped : kSkipped) {
        if (std::strcmp(name, skipped) == 0) return true;
    }
    return false;
}

}  // namespace

// ---- CControlFactory

CControlFactory::CControlFactory() {
    RegistControl("CControlUI", &CControlUI::CreateControl);
    RegistControl("CContainerUI", &CContainerUI::CreateControl);
    RegistControl("CButtonUI", &CButtonUI::CreateControl);
    RegistControl("CLabelUI", &CLabelUI::CreateControl);
    RegistControl("CImageViewUI", &CImageViewUI::CreateControl);
    RegistControl("CHorizontalLayoutUI", &CHorizontalLayoutUI::CreateControl);
    RegistControl("CVerticalLayoutUI", &CVerticalLayoutUI::CreateControl);
}

CControlFactory* CControlFactory::GetInstance() {
    std::lock_guard<std::mutex> guard(g_factoryLock);
    if (g_factory == nullptr) g_factory = _tavmo_vi::VNew<CControlFactory>(1, __FILE__, __LINE__);
    return g_factory;
}

void CControlFactory::Release() {
    CControlFactory* factory;
    {
        std::lock_guard<std::mutex> guard(g_factoryLock);
        factory = g_factory;
        g_factory = nullptr;
    }
    _tavmo_vi::VDelete(factory);
}

CControlUI* CControlFactory::CreateControl(const CPopString& className) {
    CreateClass create = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_map.find(className);
        if (it != m_map.end()) create = it->second;
    }
    return create != nullptr ? create() : nullptr;
}

void CControlFactory::RegistControl(const CPopString& className, CreateClass create) {
    if (create == nullptr) return;
    std::lock_guard<std::mutex> guard(m_lock);
    m_map.emplace(className, create);
}

// ---- CDialogBuilder

CDialogBuilder::CDialogBuilder() = default;

CControlUI* CDialogBuilder::Create(STRINGorID xml, const char* type, IDialogBuilderCallback* callback,
                                   CControlUI* parent) {
    (void)type;
    const char* text = xml.m_lpstr;
    if (text != nullptr && *text == '<') {
        if (!m_xml.Load(text)) return nullptr;
    } else if (!m_xml.LoadFromFile(text, 0)) {
        return nullptr;
    }
    return Create(callback, parent);
}

CControlUI* CDialogBuilder::Create(IDialogBuilderCallback* callback, CControlUI* parent) {
    m_pCallback = callback;
    CMarkupNode root = m_xml.GetRoot();
    if (!root.IsValid()) return nullptr;
    return _ParseLevel(root, parent, 1);
}

CControlUI* CDialogBuilder::_Parse(CMarkupNode* root, CControlUI* parent) {
    if (root == nullptr || !root->IsValid()) return nullptr;
    int depth = 1;
    for (CMarkupNode up = root->GetParent(); up.IsValid(); up = up.GetParent()) ++depth;
    return _ParseLevel(root->GetChild(), parent, depth + 1);
}

CControlUI* CDialogBuilder::_ParseLevel(CMarkupNode first, CControlUI* parent, int depth) {
    if (depth > kMaxDepth) return nullptr;
    IContainerUI* container = nullptr;
    CControlUI* result = nullptr;
    for (CMarkupNode node = first; node.IsValid(); node = node.GetSibling()) {
        const char* name = node.GetName();
        if (IsSkippedElement(name)) continue;
        CPopString className;
        className.Format("C%sUI", name);
        CControlUI* control = CControlFactory::GetInstance()->CreateControl(className);
        if (control == nullptr && m_pCallback != nullptr) control = m_pCallback->CreateControl(name);
        if (control == nullptr) continue;

        if (node.HasChildren()) _ParseLevel(node.GetChild(), control, depth + 1);

        if (parent != nullptr) {
            if (container == nullptr) {
                container = static_cast<IContainerUI*>(parent->GetInterface("IContainer"));
                if (container == nullptr) {
                    _tavmo_vi::VDelete(control);
                    return nullptr;
                }
            }
            if (!container->Add(control)) {
                _tavmo_vi::VDelete(control);
                continue;
            }
        }
        const int count = node.GetAttributeCount();
        for (int i = 0; i < count; ++i) control->SetAttribute(node.GetAttributeName(i), node.GetAttributeValue(i));

        if (result == nullptr) {
            result = control;
        } else if (parent == nullptr) {
            // A second top-level element: built, attached nowhere.
            _tavmo_vi::VDelete(control);
        }
    }
    return result;
}

void CDialogBuilder::GetLastErrorMessage(char* message, size_t size) const { m_xml.GetLastErrorMessage(message, size); }

void CDialogBuilder::GetLastErrorLocation(char* source, size_t size) const { m_xml.GetLastErrorLocation(source, size); }

}  // namespace _tavmo_framework
