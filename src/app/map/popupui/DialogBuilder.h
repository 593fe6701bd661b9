// CDialogBuilder turns a popup template into a tree of controls: each
// element becomes a control of the class "C<element>UI" made by the control
// factory, its attributes go through the control's SetAttribute (after its
// children are built and it is attached), child elements become children.
// Image, Font, Default, Style, Import and Include elements are skipped with
// their content, and so is an element no one can make. The caller owns the
// returned root (VDelete); a control that can be attached nowhere (a second
// top-level element, a child of a non-container) is deleted.
//
// CControlFactory: process-wide registry of creation functions by class
// name; the seven classes of the toolkit are registered at creation.
//
// Threads: a builder on one thread at a time; the factory from any thread.
#pragma once

#include <map>
#include <mutex>

#include "app/map/popupui/ControlUI.h"
#include "app/map/popupui/Markup.h"
#include "vi/vos/VMem.h"

namespace _tavmo_framework {

class IDialogBuilderCallback {
public:
    virtual CControlUI* CreateControl(const char* className) = 0;

protected:
    ~IDialogBuilderCallback() = default;
};

struct STRINGorID {
    STRINGorID(const char* text) : m_lpstr(text) {}
    const char* m_lpstr;
};

using CreateClass = CControlUI* (*)();

class CControlFactory {
public:
    static CControlFactory* GetInstance();
    // Destroys the factory; the next GetInstance builds a new one.
    static void Release();

    CControlUI* CreateControl(const CPopString& className);
    // Keeps an existing entry.
    void RegistControl(const CPopString& className, CreateClass create);

    // Use GetInstance; public for the allocation helpers.
    CControlFactory();

private:
    struct Less {
        bool operator()(const CPopString& a, const CPopString& b) const { return a.Compare(b) < 0; }
    };
    using Map =
        std::map<CPopString, CreateClass, Less, _tavmo_vi::VSTLAllocator<std::pair<const CPopString, CreateClass>>>;

    std::mutex m_lock;  // guards m_map; a leaf lock
    Map m_map;
};

class CDialogBuilder {
public:
    static constexpr int kMaxDepth = CMarkup::kMaxDepth;

    CDialogBuilder();

    CControlUI* Create(STRINGorID xml, const char* type = nullptr, IDialogBuilderCallback* callback = nullptr,
                       CControlUI* parent = nullptr);
    CControlUI* Create(IDialogBuilderCallback* callback = nullptr, CControlUI* parent = nullptr);

    CMarkup* GetMarkup() { return &m_xml; }
    void GetLastErrorMessage(char* message, size_t size) const;
    void GetLastErrorLocation(char* source, size_t size) const;

private:
    // Builds the node's child elements under parent.
    CControlUI* _Parse(CMarkupNode* root, CControlUI* parent = nullptr);
    // Builds first and its siblings; depth of first below the top level.
    CControlUI* _ParseLevel(CMarkupNode first, CControlUI* parent, int depth);

    CMarkup m_xml;
    IDialogBuilderCallback* m_pCallback = nullptr;
};

}  // namespace _tavmo_framework
