// Reading the configuration: the faults that only POSIX systems can stage.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "config.h"
#include "test_support.h"

namespace skinprofit {
namespace {

using testing::TempDir;

TEST(ConfigFile, ReportsTheSystemTextOfAFailedOpenOrRead) {
    TempDir dir;
    // /proc/self/mem opens but refuses to be read at offset 0.
    std::filesystem::create_symlink("/proc/self/mem", dir.path() / "config.txt");
    ConfigLoad load = loadConfig(dir.path());
    ASSERT_FALSE(load.ok());
    EXPECT_EQ(load.error(), "read " + (dir.path() / "config.txt").string() + ": Input/output error");

    // A socket exists and is no directory, but cannot be opened.
    TempDir socketDir;
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string socketPath = (socketDir.path() / "config.txt.ini").string();
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    load = loadConfig(socketDir.path());
    ::close(fd);
    ASSERT_FALSE(load.ok());
    EXPECT_EQ(load.error(), "open " + socketPath + ": No such device or address");
}

}  // namespace
}  // namespace skinprofit
