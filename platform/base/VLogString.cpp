// CVLog::Log of a CVString (kept apart so the log links without CVString).
#include "VBaseText.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VString.h"

namespace _tavmo_vi {

void CVLog::Log(int prio, const CVString& text) {
    std::string utf8 = ToUtf8String(text);
    Write(prio, nullptr, utf8.c_str());
}

}  // namespace _tavmo_vi
