#include <android/log.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "ndkshim/funopen.h"
#include "ndkshim/log_capture.h"

namespace {

struct MemFile {
    std::string data;
    size_t pos = 0;
    bool closed = false;
};

int MemRead(void* c, char* buf, int n) {
    MemFile* f = static_cast<MemFile*>(c);
    size_t take = std::min(static_cast<size_t>(n), f->data.size() - f->pos);
    memcpy(buf, f->data.data() + f->pos, take);
    f->pos += take;
    return static_cast<int>(take);
}

int FailWrite(void*, const char*, int) {
    errno = EACCES;
    return -1;
}

off_t MemSeek(void* c, off_t off, int whence) {
    MemFile* f = static_cast<MemFile*>(c);
    off_t base = whence == SEEK_SET   ? 0
                 : whence == SEEK_CUR ? static_cast<off_t>(f->pos)
                                      : static_cast<off_t>(f->data.size());
    off_t target = base + off;
    if (target < 0 || target > static_cast<off_t>(f->data.size())) return -1;
    f->pos = static_cast<size_t>(target);
    return target;
}

int MemClose(void* c) {
    static_cast<MemFile*>(c)->closed = true;
    return 0;
}

}  // namespace

TEST(Funopen, ReadsAndSeeksThroughTheCookieFunctions) {
    MemFile mem{"abcdefghij"};
    FILE* f = funopen(&mem, MemRead, nullptr, MemSeek, MemClose);
    ASSERT_NE(f, nullptr);
    char buf[16] = {};
    EXPECT_EQ(fread(buf, 1, 3, f), 3u);
    EXPECT_STREQ(buf, "abc");
    ASSERT_EQ(fseek(f, 7, SEEK_SET), 0);
    EXPECT_EQ(ftell(f), 7);
    EXPECT_EQ(fread(buf, 1, sizeof buf, f), 3u);
    EXPECT_EQ(std::string(buf, 3), "hij");
    EXPECT_EQ(fgetc(f), EOF);
    EXPECT_TRUE(feof(f));
    EXPECT_EQ(fclose(f), 0);
    EXPECT_TRUE(mem.closed);
}

TEST(Funopen, ReadOnlyStreamRefusesWrites) {
    MemFile mem{"abc"};
    FILE* f = funopen(&mem, MemRead, nullptr, MemSeek, MemClose);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fwrite("xyz", 1, 3, f), 0u);
    EXPECT_TRUE(ferror(f));
    EXPECT_EQ(mem.data, "abc");
    fclose(f);
}

TEST(Funopen, FailingWriteFunctionSurfacesAsStreamError) {
    MemFile mem{"abc"};
    FILE* f = funopen(&mem, MemRead, FailWrite, MemSeek, MemClose);
    ASSERT_NE(f, nullptr);
    fwrite("xyz", 1, 3, f);
    EXPECT_EQ(fflush(f), EOF);
    EXPECT_TRUE(ferror(f));
    EXPECT_EQ(mem.data, "abc");
    fclose(f);
}

TEST(Funopen, NeedsAReadOrWriteFunction) {
    MemFile mem;
    errno = 0;
    EXPECT_EQ(funopen(&mem, nullptr, nullptr, MemSeek, MemClose), nullptr);
    EXPECT_EQ(errno, EINVAL);
}

TEST(AndroidLog, LinesAreCapturedWithPriorityTagAndText) {
    ndkshim::ClearLogLines();
    EXPECT_GT(__android_log_print(ANDROID_LOG_ERROR, "JVMContainer VMSG", "failed get %s ", "x/Y"), 0);
    __android_log_write(ANDROID_LOG_DEBUG, "VLog", "plain");
    __android_log_write(ANDROID_LOG_INFO, nullptr, nullptr);
    std::vector<ndkshim::LogLine> lines = ndkshim::TakeLogLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].priority, ANDROID_LOG_ERROR);
    EXPECT_EQ(lines[0].tag, "JVMContainer VMSG");
    EXPECT_EQ(lines[0].text, "failed get x/Y ");
    EXPECT_EQ(lines[1].tag, "VLog");
    EXPECT_EQ(lines[1].text, "plain");
    EXPECT_EQ(lines[2].tag, "");
    EXPECT_TRUE(ndkshim::TakeLogLines().empty());
}

TEST(AndroidLog, LongTextIsKeptWhole) {
    ndkshim::ClearLogLines();
    std::string big(5000, 'q');
    __android_log_print(ANDROID_LOG_SILENT, "t", "%s!", big.c_str());  // not echoed
    std::vector<ndkshim::LogLine> lines = ndkshim::TakeLogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, big + "!");
}

TEST(AndroidLog, RingDropsOldestLinesWhenFull) {
    ndkshim::ClearLogLines();
    for (int i = 0; i < 5000; ++i) __android_log_print(ANDROID_LOG_SILENT, "ring", "%d", i);
    std::vector<ndkshim::LogLine> lines = ndkshim::TakeLogLines();
    ASSERT_EQ(lines.size(), 4096u);
    EXPECT_EQ(lines.front().text, "904");
    EXPECT_EQ(lines.back().text, "4999");
}
