// Helpers of the settings store suites: a store on a scratch directory, the
// legacy file writer (legacy.py) and a settings interface that counts writes.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/comserver/VComServer.h"
#include "app/map/sysconfig/VSysConfig.h"
#include "vi/vos/VString.h"
#include "vi/vos/storage/temp_dir.h"

namespace sysconfigtest {

using _tavmo_framework::IVSysConfigFactory;
using _tavmo_framework::IVSysConfigInterface;
using _tavmo_vi::CVString;

inline std::string SourceDir() {
    const char* src = getenv("VI_SOURCE_DIR");
    return std::string(src ? src : "../../../..") + "/tests/app/map/sysconfig/";
}

// Runs legacy.py with the arguments (already quoted); true when it wrote.
inline bool Legacy(const std::string& args) {
    int status = -1;
    RunCommand("python3 '" + SourceDir() + "legacy.py' " + args + " 2>&1", &status);
    return status == 0;
}

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// The store through the factory, one reference, released at the end.
class StoreRef {
public:
    StoreRef() {
        void* out = nullptr;
        EXPECT_EQ(IVSysConfigFactory::CreateInstance(CVString("tavmo_map_sysconfig_engine"), &out), V_S_OK);
        m_store = static_cast<IVSysConfigInterface*>(out);
    }
    ~StoreRef() { Drop(); }
    StoreRef(const StoreRef&) = delete;
    StoreRef& operator=(const StoreRef&) = delete;
    IVSysConfigInterface* operator->() { return m_store; }
    IVSysConfigInterface* get() { return m_store; }
    int Drop() {
        const int left = m_store ? m_store->Release() : -1;
        m_store = nullptr;
        return left;
    }

private:
    IVSysConfigInterface* m_store = nullptr;
};

// The real component registry and a scratch directory "<tmp>/cfg/".
class SysConfigTest : public ::testing::Test {
protected:
    // Before the members of derived fixtures, which may take the store.
    SysConfigTest() { CVComServer::InitComServer(); }
    std::string Dir() const { return m_tmp.path() + "/cfg/"; }
    std::string Path(const std::string& name) const { return m_tmp / name; }
    // Load with the host's usual arguments.
    static int Load(IVSysConfigInterface* s, const std::string& dir, const std::string& oldFile = "") {
        return s->Load(CVString(dir.c_str()), CVString("sysconfig"), CVString("fifo"), 20480, 20480, 4194304,
                       CVString(oldFile.c_str()));
    }
    TempDir m_tmp;
};

// Forwards to a store and counts the writes.
class CountingSettings : public IVSysConfigInterface {
public:
    explicit CountingSettings(IVSysConfigInterface* store) : m_store(store) {}
    int writes = 0;

    int SetKey(const CVString& k, int v) override { return Count(m_store->SetKey(k, v)); }
    int SetKey(const CVString& k, unsigned int v) override { return Count(m_store->SetKey(k, v)); }
    int SetKey(const CVString& k, const CVString& v) override { return Count(m_store->SetKey(k, v)); }
    int SetKey(const CVString& k, unsigned short v) override { return Count(m_store->SetKey(k, v)); }
    int SetKey(const CVString& k, float v) override { return Count(m_store->SetKey(k, v)); }
    int SetKey(const CVString& k, double v) override { return Count(m_store->SetKey(k, v)); }
    int SetKey(const CVString& k, char* d, int n) override { return Count(m_store->SetKey(k, d, n)); }
    int GetKey(const CVString& k, int& v) override { return m_store->GetKey(k, v); }
    int GetKey(const CVString& k, unsigned int& v) override { return m_store->GetKey(k, v); }
    int GetKey(const CVString& k, CVString& v) override { return m_store->GetKey(k, v); }
    int GetKey(const CVString& k, unsigned short& v) override { return m_store->GetKey(k, v); }
    int GetKey(const CVString& k, float& v) override { return m_store->GetKey(k, v); }
    int GetKey(const CVString& k, double& v) override { return m_store->GetKey(k, v); }
    int GetKey(const CVString& k, char*& d, int& n) override { return m_store->GetKey(k, d, n); }

private:
    int Count(int r) {
        ++writes;
        return r;
    }
    IVSysConfigInterface* m_store;
};

inline int IntOf(IVSysConfigInterface* s, const char* key, int missing = -12345) {
    int v = missing;
    s->GetKey(CVString(key), v);
    return v;
}

}  // namespace sysconfigtest
