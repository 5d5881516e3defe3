/*
 * Checks the library's version and result texts, and that wopSetThreads returns the setting it
 * replaces and keeps it when given a negative one.
 */
#include <gtest/gtest.h>
#include <wavekit/waveops.h>

#include <cstring>

TEST(Core, VersionAndTexts) {
    EXPECT_STRNE(wopVersion(), "");
    EXPECT_STREQ(wopErrorText(WOP_OK), "success");
    EXPECT_STREQ(wopErrorText(WOP_E_CAPACITY), "result larger than the arrays given");
    EXPECT_STREQ(wopErrorText(12345), "unknown result code");
}

TEST(Core, ThreadSettingRange) {
    const int32_t before = wopSetThreads(3);
    EXPECT_EQ(wopSetThreads(-1), 3);  // a negative setting changes nothing
    EXPECT_EQ(wopSetThreads(before), 3);
}
