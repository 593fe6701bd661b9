#include <gtest/gtest.h>

#include "vi/vos/VLog.h"
#include "vi/vos/VString.h"

namespace {

TEST(VLogText, CVStringIsLoggedVerbatimAsUtf8) {
    CVLogCapture::Clear();
    CVLog::Log(kLogInfo, CVString(u"100% \u5730\u56fe %s"));
    auto records = CVLogCapture::Records();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ("100% \xe5\x9c\xb0\xe5\x9b\xbe %s", records[0].text);
    EXPECT_EQ(4, records[0].prio);
}

}  // namespace
