// Records the durable-replace steps of the engine (VDurableFile.h) while it
// lives, and stands a power cut in for them: a file keeps only the bytes
// that were synced before it was renamed into place and its folder synced
// after; any other file content may be lost (modelled as an empty file).
//
// Threads: one recorder at a time; steps may come from any thread.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "vi/vos/VDurableFile.h"
#include "vi/vos/VUtf8.h"

namespace vitest {

class DurableSteps {
public:
    struct Step {
        _tavmo_vi::EVDurableStep step;
        std::string path;
        long long size;  // of a synced file at that moment; -1 otherwise
    };

    DurableSteps() {
        Instance() = this;
        _tavmo_vi::VSetDurableObserver(&DurableSteps::Observe);
    }
    ~DurableSteps() {
        _tavmo_vi::VSetDurableObserver(nullptr);
        Instance() = nullptr;
    }
    DurableSteps(const DurableSteps&) = delete;
    DurableSteps& operator=(const DurableSteps&) = delete;

    std::vector<Step> Steps() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_steps;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_steps.clear();
    }
    // Steps of one kind whose path is path.
    int Count(_tavmo_vi::EVDurableStep step, const std::string& path) {
        int n = 0;
        for (const Step& s : Steps()) n += s.step == step && s.path == path;
        return n;
    }
    // The bytes of path a power cut now keeps: the synced size of the file
    // last renamed over it, when its folder was synced after the rename; 0
    // otherwise.
    long long DurableSize(const std::string& path) {
        const std::vector<Step> steps = Steps();
        const std::string folder = path.substr(0, path.rfind('/'));
        long long durable = 0;
        for (size_t i = 0; i < steps.size(); ++i) {
            if (steps[i].step != _tavmo_vi::EVDurableStep::kRename || steps[i].path != path) continue;
            long long synced = -1;
            for (size_t j = i; j-- > 0;) {
                if (steps[j].step == _tavmo_vi::EVDurableStep::kSyncFile) {
                    synced = steps[j].size;
                    break;
                }
            }
            bool folderSynced = false;
            for (size_t j = i + 1; j < steps.size() && !folderSynced; ++j)
                folderSynced = steps[j].step == _tavmo_vi::EVDurableStep::kSyncFolder && steps[j].path == folder;
            if (synced >= 0 && folderSynced) durable = synced;
        }
        return durable;
    }
    // Cuts path to what a power cut now keeps.
    void CutPower(const std::string& path) {
        if (truncate(path.c_str(), DurableSize(path)) != 0) m_cutFailed = true;
    }
    bool CutFailed() const { return m_cutFailed; }

private:
    static DurableSteps*& Instance() {
        static DurableSteps* instance = nullptr;
        return instance;
    }
    static void Observe(_tavmo_vi::EVDurableStep step, const _tavmo_vi::CVString& path) {
        DurableSteps* self = Instance();
        if (!self) return;
        const std::string text = _tavmo_vi::VUtf8(path);
        long long size = -1;
        struct stat st {};
        if (step == _tavmo_vi::EVDurableStep::kSyncFile && stat(text.c_str(), &st) == 0) size = st.st_size;
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_steps.push_back({step, text, size});
    }

    std::mutex m_mutex;
    std::vector<Step> m_steps;
    bool m_cutFailed = false;
};

}  // namespace vitest
