#include "platform/win32/ErrorCodes.h"
#include "platform/win32/OutputFile.h"
#include "tests/platform/win32/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

mode_t modeOf(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

// The stream writes as fopen's does: blocking, not inherited by a child program, created with
// fopen's permissions.
void expectLikeFopen(std::FILE* stream, const char* id) {
    ASSERT_NE(stream, nullptr) << id;
    int fd = fileno(stream);
    EXPECT_EQ(fcntl(fd, F_GETFL) & (O_NONBLOCK | O_ACCMODE), O_WRONLY) << id;
    EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC) << id;
}

TEST(platform_win32_OutputFile, ARegularFileIsCreatedOrTruncatedAsByFopen) {
    TempFolder folder;
    std::FILE* reference = std::fopen(folder.file("reference").c_str(), "wb");
    ASSERT_NE(reference, nullptr);
    std::fclose(reference);
    {
        std::FILE* old = std::fopen(folder.file("old").c_str(), "wb");
        ASSERT_NE(old, nullptr);
        std::fputs("old contents", old);
        std::fclose(old);
    }
    for (const char* name : {"new", "old"}) {
        uint32_t error = 0;
        std::FILE* stream = qxOpenOutputFile(folder.file(name).c_str(), error);
        expectLikeFopen(stream, name);
        if (!stream)
            continue;
        struct stat info;
        ASSERT_EQ(fstat(fileno(stream), &info), 0) << name;
        EXPECT_EQ(info.st_size, 0) << name;
        EXPECT_EQ(std::fputs("page", stream), 1) << name;
        EXPECT_EQ(std::fclose(stream), 0) << name;
        EXPECT_EQ(modeOf(folder.file(name)), modeOf(folder.file("reference"))) << name;
    }
}

TEST(platform_win32_OutputFile, AFifoOpensOnlyWithAReaderAndNeverWaits) {
    TempFolder folder;
    const std::string fifo = folder.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    uint32_t error = 0;
    EXPECT_EQ(qxOpenOutputFile(fifo.c_str(), error), nullptr);
    EXPECT_EQ(error, ERROR_PIPE_NOT_CONNECTED);

    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::FILE* stream = qxOpenOutputFile(fifo.c_str(), error);
    expectLikeFopen(stream, "fifo with a reader");
    if (stream) {
        EXPECT_EQ(std::fputs("page", stream), 1);
        EXPECT_EQ(std::fclose(stream), 0);
        char bytes[8] = {};
        EXPECT_EQ(read(reader, bytes, sizeof bytes), 4);
        EXPECT_STREQ(bytes, "page");
    }
    close(reader);
}

TEST(platform_win32_OutputFile, ASocketIsNoDeviceToWriteTo) {
    TempFolder folder;
    const std::string path = folder.file("socket");
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    uint32_t error = 0;
    EXPECT_EQ(qxOpenOutputFile(path.c_str(), error), nullptr);
    EXPECT_EQ(error, ERROR_WRITE_FAULT);
    EXPECT_TRUE(S_ISSOCK(modeOf(path)));
    close(listener);
}

} // namespace
