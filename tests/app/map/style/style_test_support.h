// Helpers of the style suites: stylegen (packs and style files), a recording
// observer of the style bus message, and monitor lines of the tag "Engine".
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "support/vitest/text.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/storage/temp_dir.h"
#include "vi/vos/vsi/VMonitor.h"

namespace styletest {

inline std::string SourceDir() {
    const char* env = std::getenv("VI_SOURCE_DIR");
    if (env && *env) return env;
    std::string here = __FILE__;
    return here.substr(0, here.rfind("/tests/"));
}

inline std::string Stylegen() { return "python3 '" + SourceDir() + "/tools/stylegen/stylegen.py' "; }

// Runs stylegen pack: files are "name=path" or paths. Fails the test on error.
inline void Pack(const std::string& out, const std::vector<std::string>& files, int version = 1) {
    std::string cmd = Stylegen() + "pack '" + out + "' --version " + std::to_string(version);
    for (const std::string& f : files) cmd += " '" + f + "'";
    int status = 0;
    RunCommand(cmd, &status);
    ASSERT_EQ(status, 0) << cmd;
}

// Writes the style file of a JSON scene (stylegen sty, then protoc --encode).
inline void Sty(const std::string& out, const std::string& json) {
    const std::string in = out + ".json";
    WriteFileBytes(in, json);
    const std::string cmd = Stylegen() + "sty '" + in +
                            "' | protoc --encode=pb.vevedu.vectorstyle.SceneMessage -I '" + SourceDir() +
                            "/src/app/map/protocol/proto' vectorstyle.proto > '" + out + "'";
    int status = 0;
    RunCommand(cmd, &status);
    ASSERT_EQ(status, 0) << cmd;
    std::remove(in.c_str());
}

inline _tavmo_vi::CVString Cv(const std::string& s) { return _tavmo_vi::CVString(s.c_str()); }

// Records every style bus message (65289) sent or posted while it lives.
class StyleMessages : public _tavmo_vi::vi_map::CVMsgObserver {
public:
    struct Message {
        unsigned int code;
        int value;
        std::vector<std::string> names;  // the list of a repair message
    };
    explicit StyleMessages(int handled = 1) : m_handled(handled) {
        _tavmo_vi::vi_map::CVMsg::GlobalInit();
        _tavmo_vi::vi_map::CVMsg::AttachMsgObserver(65289, this);
    }
    ~StyleMessages() override { _tavmo_vi::vi_map::CVMsg::DetachAllMsgsObserver(this); }
    int Update(void* data, unsigned int, unsigned int code, int value) override {
        Message m{code, value, {}};
        if (code == 107 && data) {
            auto* list = static_cast<_tavmo_vi::CVArray<_tavmo_vi::CVString>*>(data);
            for (int i = 0; i < list->GetSize(); ++i) m.names.push_back(vitest::Utf8((*list)[i]));
        }
        std::lock_guard<std::mutex> lk(m_lock);
        m_messages.push_back(m);
        return m_handled;
    }
    std::vector<Message> Take() {
        std::lock_guard<std::mutex> lk(m_lock);
        std::vector<Message> out;
        out.swap(m_messages);
        return out;
    }

private:
    int m_handled;
    std::mutex m_lock;
    std::vector<Message> m_messages;
};

// Monitor lines of the tag "Engine" while it lives.
class EngineLines {
public:
    EngineLines() {
        _tavmo_vi::CVMonitor::GetInstance();
        _tavmo_vi::CVMonitor::SetOutputType(_tavmo_vi::CVMonitor::OUTPUT_CALLBACK_AND_FILES);
        _tavmo_vi::CVMonitor::SetLogPriority(_tavmo_vi::CVMonitor::MONITOR_VERBOSE);
        _tavmo_vi::CVMonitor::SetLogCallBack(&EngineLines::Callback, this);
    }
    ~EngineLines() { _tavmo_vi::CVMonitor::SetLogCallBack(nullptr, nullptr); }
    bool Has(const std::string& text) {
        std::lock_guard<std::mutex> lk(m_lock);
        for (const std::string& l : m_lines) {
            if (l.find(text) != std::string::npos) return true;
        }
        return false;
    }

private:
    static void Callback(void* data, _tavmo_vi::CVString& tag, _tavmo_vi::CVString& line, int) {
        auto* self = static_cast<EngineLines*>(data);
        if (vitest::Utf8(tag) != "Engine") return;
        std::lock_guard<std::mutex> lk(self->m_lock);
        self->m_lines.push_back(vitest::Utf8(line));
    }
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

}  // namespace styletest
