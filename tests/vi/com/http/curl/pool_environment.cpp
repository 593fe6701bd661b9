// Starts the engine's VM for the whole program (the flow statistics find
// their directory through it; not under ThreadSanitizer, where the tests set
// the directory directly) and ends the pool's threads before the leak
// check, so that what libcurl and OpenSSL keep per thread is released at
// thread exit.
#include <gtest/gtest.h>

#include "curl_recorder.h"
#include "support/vitest/jvm.h"
#include "vi/com/http/VCurlHttpClient.h"

namespace {

class PoolEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (curltest::kUseJvm) {
            ASSERT_NE(vitest::StartEngineJvm(), nullptr);
        }
    }
    void TearDown() override { _tavmo_vi::vi_navi::CVHttpClient::s_cThreadPool.DestroyThreadPool(); }
};

const ::testing::Environment* const kPool = ::testing::AddGlobalTestEnvironment(new PoolEnvironment);

}  // namespace
