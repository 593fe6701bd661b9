// Lines of the monitor log with the tag "Engine" (or the one given), while the
// collector lives.
//
// Threads: any thread may log; the test thread takes.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "vi/vos/VString.h"
#include "vi/vos/vsi/VMonitor.h"
#include "support/vitest/text.h"

namespace vitest {

class EngineLines {
public:
    explicit EngineLines(std::string tag = "Engine") : m_tag(std::move(tag)) {
        _tavmo_vi::CVMonitor::GetInstance();
        _tavmo_vi::CVMonitor::SetOutputType(_tavmo_vi::CVMonitor::OUTPUT_CALLBACK_AND_FILES);
        _tavmo_vi::CVMonitor::SetLogPriority(_tavmo_vi::CVMonitor::MONITOR_VERBOSE);
        _tavmo_vi::CVMonitor::SetLogCallBack(&EngineLines::Callback, this);
    }
    ~EngineLines() { _tavmo_vi::CVMonitor::SetLogCallBack(nullptr, nullptr); }
    EngineLines(const EngineLines&) = delete;
    EngineLines& operator=(const EngineLines&) = delete;

    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> lk(m_lock);
        std::vector<std::string> out;
        out.swap(m_lines);
        return out;
    }
    // Whether a taken line contains text.
    static bool Has(const std::vector<std::string>& lines, const std::string& text) {
        for (const std::string& l : lines) {
            if (l.find(text) != std::string::npos) return true;
        }
        return false;
    }

private:
    static void Callback(void* data, _tavmo_vi::CVString& tag, _tavmo_vi::CVString& line, int) {
        EngineLines* self = static_cast<EngineLines*>(data);
        if (Narrow(tag) != self->m_tag) return;
        std::lock_guard<std::mutex> lk(self->m_lock);
        self->m_lines.push_back(Narrow(line));
    }
    const std::string m_tag;
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

}  // namespace vitest
