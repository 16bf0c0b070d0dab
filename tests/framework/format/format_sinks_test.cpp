#include "framework/format/Formatter.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "framework/format/FormatEngine.h"
#include "framework/format/FormatSinks.h"

namespace VantrelFramework {
namespace {

int32_t toFile(FILE* file, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int32_t count = formatToFile(file, format, args);
    va_end(args);
    return count;
}

int32_t toFileW(FILE* file, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    const int32_t count = formatToFileW(file, format, args);
    va_end(args);
    return count;
}

int32_t toConsole(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int32_t count = formatToConsole(format, args);
    va_end(args);
    return count;
}

int32_t toConsoleW(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    const int32_t count = formatToConsoleW(format, args);
    va_end(args);
    return count;
}

class TempFile {
public:
    TempFile() {
        char pattern[] = "/tmp/qx_format_XXXXXX";
        const int fd = mkstemp(pattern);
        EXPECT_GE(fd, 0);
        close(fd);
        path_ = pattern;
    }
    ~TempFile() { std::remove(path_.c_str()); }
    const char* path() const { return path_.c_str(); }
    std::string contents() const {
        std::string text;
        if (FILE* f = std::fopen(path_.c_str(), "rb")) {
            int c;
            while ((c = std::fgetc(f)) != EOF)
                text += static_cast<char>(c);
            std::fclose(f);
        }
        return text;
    }

private:
    std::string path_;
};

TEST(framework_format_Sinks, FileSinkWritesAndFlushes) {
    TempFile temp;
    FILE* file = std::fopen(temp.path(), "wb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(toFile(file, "%s=%05d %ts\n", "value", -42, "fw"), 15);
    // Flushed by the front end: readable before the stream is closed.
    EXPECT_EQ(temp.contents(), "value=-0042 fw\n");
    std::fclose(file);
}

TEST(framework_format_Sinks, FileSinkRefusesWithoutStream) {
    EXPECT_EQ(toFile(nullptr, "abc%d", 5), 0);
    EXPECT_EQ(toFileW(nullptr, u"abc%d", 5), 0);
}

TEST(framework_format_Sinks, FileSinkStopsOnStreamError) {
    TempFile temp;
    FILE* readOnly = std::fopen(temp.path(), "rb");
    ASSERT_NE(readOnly, nullptr);
    EXPECT_EQ(toFile(readOnly, "abc%d", 5), 0);
    std::fclose(readOnly);
}

TEST(framework_format_Sinks, WideFileSinkWritesThroughCodePage) {
    TempFile temp;
    FILE* file = std::fopen(temp.path(), "wb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(toFileW(file, u"%ls:%s %x\n", u"wide", "narrow", 0xABu), 15);
    EXPECT_EQ(temp.contents(), "wide:narrow ab\n");
    std::fclose(file);
}

// Runs the writer in a child whose standard output is a pipe; gives the child's count
// through its exit status and the text through the pipe.
std::string captureStdout(int32_t (*writer)(), int32_t& count) {
    int fds[2];
    if (pipe(fds) != 0)
        return "<pipe failed>";
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], STDOUT_FILENO);
        close(fds[1]);
        // A fresh stream: the inherited one is already narrow-oriented by the test runner.
        if (std::freopen(nullptr, "w", stdout) == nullptr)
            _exit(0x7F);
        const int32_t n = writer();
        std::fflush(stdout);
        _exit(n & 0x7F);
    }
    close(fds[1]);
    std::string text;
    char chunk[256];
    ssize_t got;
    while ((got = read(fds[0], chunk, sizeof(chunk))) > 0)
        text.append(chunk, static_cast<size_t>(got));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    count = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return text;
}

TEST(framework_format_Sinks, ConsoleSinksWriteToStandardOutput) {
    int32_t count = 0;
    EXPECT_EQ(captureStdout([] { return toConsole("console %d %-3s|%ts", 7, "ab", "fw"); }, count),
              "console 7 ab |fw");
    EXPECT_EQ(count, 16);
    EXPECT_EQ(captureStdout([] { return toConsoleW(u"wide %u %ls|%s", 9u, u"xy", "nw"); }, count),
              "wide 9 xy|nw");
    EXPECT_EQ(count, 12);
}

// A sink that refuses chosen characters shows how a refusal stops the conversion in progress
// and, on a literal, the whole walk.
class RefusingSink {
public:
    explicit RefusingSink(std::string refused)
        : refused_(std::move(refused)) {}
    bool put(char c) {
        if (refused_.find(c) != std::string::npos)
            return false;
        text += c;
        return true;
    }
    std::string text;

private:
    std::string refused_;
};

int32_t throughSink(RefusingSink& sink, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int32_t count = formatToSink(sink, format, args);
    va_end(args);
    return count;
}

TEST(framework_format_Sinks, RefusedCharacterStopsConversionThenLiteralEndsWalk) {
    const struct {
        const char* id;
        const char* refused;
        std::function<int32_t(RefusingSink&)> run;
        int32_t count;
        const char* text;
    } cases[] = {
        {"conversion stops, walk goes on", "b",
         [](RefusingSink& s) { return throughSink(s, "%s|%d", "abc", 5); }, 3, "a|5"},
        {"literal ends the walk", "|", [](RefusingSink& s) { return throughSink(s, "%s|%d", "abc", 5); }, 3,
         "abc"},
        {"fill refused", " ", [](RefusingSink& s) { return throughSink(s, "%5s.", "ab"); }, 1, "."},
        {"sign refused", "-", [](RefusingSink& s) { return throughSink(s, "%05d.", -42); }, 1, "."},
        {"percent refused", "%", [](RefusingSink& s) { return throughSink(s, "a%%b", 0); }, 1, "a"},
    };
    for (const auto& c : cases) {
        RefusingSink sink(c.refused);
        EXPECT_EQ(c.run(sink), c.count) << c.id;
        EXPECT_EQ(sink.text, c.text) << c.id;
    }
}

} // namespace
} // namespace VantrelFramework
