// Popup templates: a failed load leaves an invalid markup with a message; a
// successful one keeps every name, value and attribute inside the buffer
// and NUL-terminated there, its links form a tree (each element reached
// once, children name their parent); the builder gives no control for a
// text the reader refuses; everything frees back to the start count.
#include <cstdint>
#include <cstring>
#include <string>

#include "app/map/popupui/ControlUI.h"
#include "app/map/popupui/DialogBuilder.h"
#include "app/map/popupui/Markup.h"
#include "support/fuzz_check.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;

namespace {

// A text that starts and ends inside the held buffer.
void CheckInside(const CMarkup& m, const char* p) {
    FUZZ_CHECK(p != nullptr);
    const char* begin = m.GetText();
    const char* end = begin + m.GetTextSize();
    FUZZ_CHECK(p >= begin && p <= end);
    FUZZ_CHECK(std::memchr(p, '\0', static_cast<size_t>(end - p) + 1) != nullptr);
}

void Walk(CMarkup& m, CMarkupNode node, int parentDepth, int& visited) {
    for (; node.IsValid(); node = node.GetSibling()) {
        FUZZ_CHECK(++visited < m.GetElementCount());  // more visits than records: a cycle
        FUZZ_CHECK(parentDepth < CMarkup::kMaxDepth);
        CheckInside(m, node.GetName());
        CheckInside(m, node.GetValue());
        const int count = node.GetAttributeCount();
        FUZZ_CHECK(count >= 0 && count <= CMarkupNode::kMaxAttributes);
        for (int i = 0; i < count; ++i) {
            CheckInside(m, node.GetAttributeName(i));
            CheckInside(m, node.GetAttributeValue(i));
        }
        CMarkupNode child = node.GetChild();
        if (child.IsValid()) {
            FUZZ_CHECK(child.GetParent().GetName() == node.GetName());
            Walk(m, child, parentDepth + 1, visited);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384) return 0;
    CControlFactory::GetInstance();  // process-wide, made once
    const long start = CVMem::LiveBlocks();
    {
        const std::string text(reinterpret_cast<const char*>(data), size);
        const char* xml = text.c_str();  // the reader stops at the first NUL
        const size_t length = std::strlen(xml);
        CMarkup m;
        const bool ok = m.Load(xml);
        char message[100];
        m.GetLastErrorMessage(message, sizeof(message));
        if (!ok) {
            FUZZ_CHECK(!m.IsValid());
            FUZZ_CHECK(!m.GetRoot().IsValid());
            if (length >= 10) FUZZ_CHECK(message[0] != '\0');
        } else {
            FUZZ_CHECK(m.IsValid());
            FUZZ_CHECK(m.GetTextSize() == length);
            int visited = 0;
            Walk(m, m.GetRoot(), 0, visited);
            FUZZ_CHECK(visited <= m.GetElementCount() - 1);
        }

        CDialogBuilder builder;
        CControlUI* root = builder.Create(xml);
        if (!ok) FUZZ_CHECK(root == nullptr);
        if (root != nullptr) {
            // Walk what was built: names, a tap and the layout shifts.
            root->findViewByName(CVString("x"));
            root->reverseY(100);
            root->offsetX(10);
            CVString action;
            root->onInterceptClickEvent(_tavmo_vi::_VPointF2{0.0f, 100.0f}, tagPOINT{1, 99}, 1.0f, action);
            _tavmo_vi::VDelete(root);
        }
    }
    FUZZ_CHECK(CVMem::LiveBlocks() == start);
    return 0;
}
