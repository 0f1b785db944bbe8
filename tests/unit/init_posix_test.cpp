// Start-up steps that only POSIX systems can stage: standard error pointed at the crash file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include "init.h"
#include "platform/files/file_io.h"
#include "test_support.h"

namespace skinprofit {
namespace {

using testing::TempDir;

// Standard error goes to the crash file and back; the crash file is held by descriptor 2 alone, so
// the run keeps no second descriptor of it open.
TEST(PosixStartUp, StandardErrorGoesToTheCrashFileAndBack) {
    TempDir dir;
    const std::filesystem::path crash = dir.path() / "crash.log";
    Result<UniqueFd> fd = openForAppend(crash);
    ASSERT_TRUE(fd.ok()) << fd.error();
    const int given = fd->get();
    struct stat before {};
    ASSERT_EQ(::fstat(2, &before), 0);

    ASSERT_TRUE(redirectStandardError(std::move(*fd)).ok());
    errno = 0;
    const int givenStillOpen = ::fcntl(given, F_GETFD);
    const int givenErrno = errno;
    std::fputs("through the runtime\n", stderr);
    std::fflush(stderr);
    undoStandardErrorRedirect();

    EXPECT_EQ(givenStillOpen, -1) << "the crash file's own descriptor stays open";
    EXPECT_EQ(givenErrno, EBADF);
    struct stat after {};
    ASSERT_EQ(::fstat(2, &after), 0);
    EXPECT_EQ(std::pair(after.st_dev, after.st_ino), std::pair(before.st_dev, before.st_ino));
    Result<std::string> text = readTextFile(crash);
    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_EQ(*text, "through the runtime\n");
}

}  // namespace
}  // namespace skinprofit
