#include "platform/clock/Clock.h"
#include "platform/handles/Events.h"
#include "plugin/datamngr/CVFDataMngr.h"
#include "plugin/dsm/SDataSourceManager.h"
#include "plugin/script/ScriptLibrary.h"
#include "tests/plugin/support/PluginTestSupport.h"
#include "tests/qorix/support/ModelPort.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <vector>

using Qorix::CVFDataMngr;
using QorixPluginTesting::captureStderr;
using QorixPluginTesting::fileExists;
using QorixPluginTesting::readFile;
using QorixPluginTesting::ScriptState;
using QorixSim::ModelFault;
using QorixSim::QorixDeviceModel;
using VantrelFramework::Common::SPortResult;
using VantrelFramework::Common::Testing::FakeDeviceInfo;
using VantrelFramework::Common::Testing::FakePortScript;
using VantrelFramework::QORIXSDK::Testing::ModelPort;

namespace {

HANDLE cancelEvent = nullptr;

int setCancel(lua_State*) {
    SetEvent(cancelEvent);
    return 0;
}

// What a script's CallBack runs when it calls during().
std::function<void()> duringPage;

int runDuringPage(lua_State*) {
    if (duringPage)
        duringPage();
    return 0;
}

int advanceClock(lua_State* L) {
    QxClock::advance(static_cast<uint32_t>(luaL_checkinteger(L, 1)));
    return 0;
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size()) << path;
    std::fclose(f);
}

// What a path names, without following a final link: "file", "link", "fifo", "char 1,3",
// "missing" or "other".
std::string kindOf(const std::string& path) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
        return "missing";
    if (S_ISREG(info.st_mode))
        return "file";
    if (S_ISLNK(info.st_mode))
        return "link";
    if (S_ISFIFO(info.st_mode))
        return "fifo";
    if (S_ISCHR(info.st_mode))
        return "char " + std::to_string(major(info.st_rdev)) + "," + std::to_string(minor(info.st_rdev));
    return "other";
}

// The reading end of a FIFO, drained by a thread of its own until the writer has gone.
class FifoReader {
public:
    explicit FifoReader(const std::string& path)
        : m_path(path)
        , m_fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK)) {
        if (m_fd >= 0)
            m_thread = std::thread([this] { drain(); });
    }
    ~FifoReader() { finish(); }
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;

    bool isOpen() const { return m_fd >= 0; }

    // What the writer sent. A writer that never came is stood in for, so this cannot hang.
    std::string finish() {
        if (m_thread.joinable()) {
            int writer = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
            m_thread.join();
        }
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        return m_bytes;
    }

private:
    // A FIFO shows its hang-up only once a writer has been there.
    void drain() {
        char buffer[4096];
        for (;;) {
            pollfd ready = {m_fd, POLLIN, 0};
            if (::poll(&ready, 1, -1) < 0 && errno != EINTR)
                return;
            ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                return;
            if (n > 0)
                m_bytes.append(buffer, static_cast<size_t>(n));
        }
    }

    std::string m_path;
    int m_fd;
    std::thread m_thread;
    std::string m_bytes;
};

std::vector<uint8_t> blockOf(size_t n, uint8_t seed) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 13);
    return bytes;
}

QorixDeviceModel::Page pageOf(size_t blocks, size_t blockSize, uint8_t seed) {
    QorixDeviceModel::Page page;
    for (size_t i = 0; i < blocks; ++i)
        page.push_back(blockOf(blockSize + i % 3, static_cast<uint8_t>(seed + i)));
    return page;
}

std::string joined(const QorixDeviceModel::Page& page, size_t blocks = SIZE_MAX) {
    std::string all;
    for (size_t i = 0; i < page.size() && i < blocks; ++i)
        all.append(page[i].begin(), page[i].end());
    return all;
}

// The progress texts of a page of n blocks as the throttle lets them through.
std::vector<std::string> progressTexts(size_t n) {
    std::vector<std::string> texts = {"GetImageFile:%0"};
    for (size_t i = 1; i <= n; ++i) {
        std::string text = "GetImageFile:%" + std::to_string(i * 100 / (i + 1));
        if (texts.back() != text)
            texts.push_back(text);
    }
    texts.push_back("GetImageFile:%100");
    return texts;
}

class DataManager : public ::testing::Test {
protected:
    DataManager()
        : script(std::make_shared<FakePortScript>())
        , info(script)
        , port(*script, model) {}

    void SetUp() override {
        QxClock::setVirtualClock(true);
        QxClock::setTickCount(100000);
        CVFDataMngr::resetProgressThrottle();
        CVFDataMngr::create();
        manager = CVFDataMngr::getInstance();
        ASSERT_NE(manager, nullptr);
        if (!cancelEvent)
            cancelEvent = CreateEventA(nullptr, 1, 0, CVFDataMngr::hostCancelEventName().c_str());
        ASSERT_NE(cancelEvent, nullptr);
        ResetEvent(cancelEvent);
        lua_register(lua.state(), "cancel", setCancel);
        lua_register(lua.state(), "advance", advanceClock);
        lua_register(lua.state(), "during", runDuringPage);
        duringPage = nullptr;
        if (folder.empty())
            folder = QorixPluginTesting::makeTemporaryFolder();
    }

    void TearDown() override {
        SDataSourceManager::destroy();
        CVFDataMngr::destroy();
        if (cancelEvent)
            CloseHandle(cancelEvent);
        cancelEvent = nullptr;
        if (!folder.empty() && std::system(("rm -rf '" + folder + "'").c_str()) != 0)
            ADD_FAILURE() << "cannot remove " << folder;
        folder.clear();
        QxClock::setVirtualClock(false);
        duringPage = nullptr;
    }

    bool open() {
        bool opened = false;
        err += captureStderr([&] { opened = manager->openSource(info, 0, 0); });
        return opened;
    }

    int page(const std::string& path) {
        int result = 0;
        err += captureStderr([&] { result = manager->getImageFile(lua.state(), path, "GetImageFile"); });
        return result;
    }

    bool next() {
        bool more = false;
        err += captureStderr([&] { more = manager->queryNextFile(); });
        return more;
    }

    bool cancelIsSet() { return WaitForSingleObject(cancelEvent, 0) == WAIT_OBJECT_0; }
    std::string file(const char* name) const { return folder + "/" + name; }

    std::shared_ptr<FakePortScript> script;
    FakeDeviceInfo info;
    QorixDeviceModel model;
    ModelPort port;
    ScriptState lua;
    CVFDataMngr* manager = nullptr;
    std::string folder;
    std::string err;
};

TEST_F(DataManager, PagesOfOneTwoAndManyBlocksAreWrittenWithTheirProgress) {
    model.pages = {pageOf(1, 100, 1), pageOf(2, 4096, 2), pageOf(150, 64, 3)};
    ASSERT_TRUE(open());
    const char* names[] = {"p1.bin", "p2.bin", "p3.bin"};
    for (size_t p = 0; p < model.pages.size(); ++p) {
        if (p > 0) {
            EXPECT_TRUE(next()) << p;
        }
        lua.clearTexts();
        EXPECT_EQ(page(file(names[p])), 0) << p;
        EXPECT_EQ(readFile(file(names[p])), joined(model.pages[p])) << p;
        EXPECT_EQ(lua.texts(), progressTexts(model.pages[p].size())) << p;
    }
    EXPECT_FALSE(next());
    EXPECT_EQ(err, "");
    EXPECT_EQ(model.hostCancelCount(), 0u);
    EXPECT_TRUE(manager->closeSource());
    EXPECT_EQ(model.hostCancelCount(), 0u) << "the scan had ended";
    EXPECT_FALSE(script->portOpen);
}

TEST_F(DataManager, ARepeatedPercentGoesAgainOnlyAfterTenSeconds) {
    // The device answers busy (100 ms pauses) between blocks 119 and 120, well inside the run of
    // blocks that all give 99 %.
    struct Case {
        uint32_t busyAnswers;
        int times99;
    } cases[] = {{0, 1}, {90, 1}, {110, 2}};
    for (const Case& c : cases) {
        SetUp();
        model = QorixDeviceModel();
        model.pages = {pageOf(150, 16, 4)};
        if (c.busyAnswers)
            model.faults = {ModelFault::busy(QorixSim::kRead, 120, c.busyAnswers)};
        ASSERT_TRUE(open());
        lua.clearTexts();
        EXPECT_EQ(page(file("p.bin")), 0);
        int count = 0;
        for (const std::string& t : lua.texts())
            count += t == "GetImageFile:%99";
        EXPECT_EQ(count, c.times99) << c.busyAnswers;
        EXPECT_EQ(lua.texts().back(), "GetImageFile:%100") << c.busyAnswers;
        TearDown();
    }
}

TEST_F(DataManager, HostCancelDuringAPageKeepsItsBlocksAndEndsTheSource) {
    model.pages = {pageOf(6, 256, 5), pageOf(1, 8, 6)};
    ASSERT_TRUE(open());
    lua.run("function CallBack(t) received[#received + 1] = t\n"
            "  if t == 'GetImageFile:%66' then cancel() end end");
    QorixPluginTesting::HostLogCapture hostLog;
    EXPECT_EQ(page(file("p.bin")), 1);
    std::vector<QorixPluginTesting::HostLogEvent> notices = hostLog.events();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].level, 10000);
    EXPECT_EQ(notices[0].message, "Canceled() :" + CVFDataMngr::hostCancelEventName());
    EXPECT_EQ(readFile(file("p.bin")), joined(model.pages[0], 3));
    const std::vector<std::string> texts = {"GetImageFile:%0", "GetImageFile:%50", "GetImageFile:%66",
                                            "GetImageFile:%100"};
    EXPECT_EQ(lua.texts(), texts);
    EXPECT_EQ(model.hostCancelCount(), 1u);
    EXPECT_FALSE(cancelIsSet()) << "the cancel was consumed";
    EXPECT_EQ(err, "");
    EXPECT_EQ(page(file("q.bin")), -1);
    EXPECT_FALSE(next());
    EXPECT_EQ(err, "Error:##err_vf_unknown_error##\nError:##err_vf_unknown_error##\n");
    EXPECT_FALSE(fileExists(file("q.bin")));
    EXPECT_TRUE(manager->closeSource());
    EXPECT_EQ(model.hostCancelCount(), 1u);
}

TEST_F(DataManager, CancelSeenByTheFirstReportStopsThePage) {
    model.pages = {pageOf(2, 32, 7), pageOf(2, 32, 8)};
    ASSERT_TRUE(open());
    EXPECT_EQ(page(file("p1.bin")), 0);
    EXPECT_TRUE(next());
    lua.clearTexts();
    SetEvent(cancelEvent);
    EXPECT_EQ(page(file("p2.bin")), 1);
    EXPECT_FALSE(fileExists(file("p2.bin")));
    // The 100 % report follows the last page's 100 % within ten seconds: the throttle drops it.
    EXPECT_TRUE(lua.texts().empty());
    EXPECT_EQ(model.hostCancelCount(), 1u) << "the page under way is cancelled at the device";
    EXPECT_FALSE(cancelIsSet());
    EXPECT_EQ(err, "");
}

TEST_F(DataManager, CancelSeenByTheLastReportStaysForTheNextPage) {
    model.pages = {pageOf(1, 32, 9), pageOf(1, 32, 10)};
    ASSERT_TRUE(open());
    lua.run("function CallBack(t) received[#received + 1] = t\n"
            "  if t == 'GetImageFile:%50' then cancel() end end");
    EXPECT_EQ(page(file("p1.bin")), 0);
    EXPECT_EQ(readFile(file("p1.bin")), joined(model.pages[0]));
    EXPECT_EQ(lua.texts(), (std::vector<std::string>{"GetImageFile:%0", "GetImageFile:%50"}));
    EXPECT_TRUE(cancelIsSet());
    EXPECT_TRUE(next());
    lua.run("function CallBack(t) received[#received + 1] = t end");
    EXPECT_EQ(page(file("p2.bin")), 1);
    EXPECT_FALSE(cancelIsSet());
    EXPECT_EQ(model.hostCancelCount(), 1u);
}

TEST_F(DataManager, AnUnopenablePathSendsNothingAndTheNextGoodPathWritesThePageWhole) {
    struct Case {
        const char* id;
        std::string path;
        const char* text;
        bool fifo = false;
    } cases[] = {
        {"missing folder", "/missing/p.bin", "The system cannot find the path specified."},
        {"no path", "", "The system cannot find the path specified."},
        // Cut at the NUL, the name would be report.txt.
        {"NUL inside", std::string("/report.txt\0.pnm", 16),
         "The filename, directory name, or volume label syntax is incorrect."},
        // Its open would wait for a reader that may never come.
        {"FIFO nobody reads", "/p.fifo", "No process is on the other end of the pipe.", true},
    };
    for (const Case& c : cases) {
        SetUp();
        model = QorixDeviceModel();
        model.pages = {pageOf(1, 100, 11), pageOf(1, 60, 12)};
        ASSERT_TRUE(open()) << c.id;
        writeFile(file("report.txt"), "precious");
        const std::string path = c.path.empty() ? c.path : folder + c.path;
        if (c.fifo) {
            ASSERT_EQ(mkfifo(path.c_str(), 0666), 0) << c.id;
        }
        const size_t requestsAfterOpen = model.requests().size();
        err.clear();
        lua.clearTexts();
        EXPECT_EQ(page(path), -1) << c.id;
        EXPECT_EQ(err, std::string("Error:##err_open_file## \"") + c.text + "\"\n") << c.id;
        EXPECT_EQ(lua.texts(), std::vector<std::string>{"GetImageFile:%0"}) << c.id << ": no 100 % report";
        EXPECT_EQ(model.requests().size(), requestsAfterOpen) << c.id << ": nothing sent";
        EXPECT_EQ(readFile(file("report.txt")), "precious") << c.id;
        if (c.fifo) {
            EXPECT_EQ(kindOf(path), "fifo") << c.id;
        }

        // No page has started: the session answers as right after it opened.
        err.clear();
        EXPECT_FALSE(next()) << c.id;
        EXPECT_EQ(err, "Error:##err_vf_misuse##\n") << c.id;
        EXPECT_EQ(model.requests().size(), requestsAfterOpen) << c.id;

        err.clear();
        EXPECT_EQ(page(file("p1.bin")), 0) << c.id;
        EXPECT_EQ(readFile(file("p1.bin")), joined(model.pages[0])) << c.id;
        EXPECT_TRUE(next()) << c.id;
        EXPECT_EQ(page(file("p2.bin")), 0) << c.id;
        EXPECT_EQ(readFile(file("p2.bin")), joined(model.pages[1])) << c.id;
        EXPECT_FALSE(next()) << c.id;
        EXPECT_EQ(err, "") << c.id;
        TearDown();
    }
}

TEST_F(DataManager, AFailedOpenLeavesNothingForCloseSourceToSend) {
    model.pages = {pageOf(2, 10, 18)};
    ASSERT_TRUE(open());
    const size_t requestsAfterOpen = model.requests().size();
    EXPECT_EQ(page(folder + "/missing/p.bin"), -1);
    EXPECT_TRUE(manager->closeSource());
    EXPECT_EQ(model.requests().size(), requestsAfterOpen) << "no Read, no host cancel";
}

TEST_F(DataManager, ASessionThatCannotDeliverLeavesAnExistingFileAlone) {
    struct Case {
        const char* id;
        std::vector<ModelFault> faults;
        // Before the call: w a page written, q a query, f a page written to a full device.
        const char* before;
        const char* key;
    } cases[] = {
        {"page ended", {}, "w", "##err_vf_misuse##"},
        {"scan ended", {}, "wqwq", "##err_vf_misuse##"},
        {"failed", {ModelFault::deviceCancel(QorixSim::kRead, 2)}, "w", "##err_vf_misuse##"},
        {"closed by a write failure", {}, "f", "##err_vf_unknown_error##"},
    };
    const std::string precious("pre\0cious", 9);
    for (const Case& c : cases) {
        SetUp();
        model = QorixDeviceModel();
        model.pages = {pageOf(1, 10, 12), pageOf(1, 10, 13)};
        model.faults = c.faults;
        ASSERT_TRUE(open()) << c.id;
        int n = 0;
        for (const char* step = c.before; *step; ++step) {
            if (*step == 'w')
                page(file(("p" + std::to_string(++n)).c_str()));
            else if (*step == 'f')
                page("/dev/full");
            else
                next();
        }
        writeFile(file("keep.bin"), precious);
        const size_t requestsBefore = model.requests().size();
        err.clear();
        lua.clearTexts();
        EXPECT_EQ(page(file("keep.bin")), -1) << c.id;
        EXPECT_EQ(err, std::string("Error:") + c.key + "\n") << c.id;
        EXPECT_EQ(readFile(file("keep.bin")), precious) << c.id;
        EXPECT_EQ(model.requests().size(), requestsBefore) << c.id;
        TearDown();
    }
}

TEST_F(DataManager, ACancelNoPageConsumedEndsWithItsSource) {
    // Pressed while the page runs; the page then fails, and its 100 % report leaves the cancel set.
    model.pages = {pageOf(3, 32, 20)};
    model.faults = {ModelFault::deviceCancel(QorixSim::kRead, 3)};
    ASSERT_TRUE(open());
    lua.run("function CallBack(t) received[#received + 1] = t\n"
            "  if t == 'GetImageFile:%50' then cancel() end end");
    EXPECT_EQ(page(file("p.bin")), -1);
    EXPECT_EQ(err, "Error:##err_vf_device_cancel##\n");
    EXPECT_TRUE(cancelIsSet());
    EXPECT_TRUE(manager->closeSource());
    EXPECT_FALSE(cancelIsSet());

    lua.run("function CallBack(t) received[#received + 1] = t end");
    model = QorixDeviceModel();
    model.pages = {pageOf(2, 40, 21)};
    err.clear();
    ASSERT_TRUE(open());
    EXPECT_EQ(page(file("q.bin")), 0);
    EXPECT_EQ(readFile(file("q.bin")), joined(model.pages[0]));
    EXPECT_EQ(model.hostCancelCount(), 0u);
    EXPECT_EQ(err, "");
}

// Only a cancel that comes while a source is open stops one of its pages.
TEST_F(DataManager, ACancelFromWhileNoSourceWasOpenStopsNoPage) {
    struct Case {
        const char* id;
        // Before the page: c cancel, o OpenSource, p a page, x CloseSource.
        const char* steps;
        int result;
    } cases[] = {
        {"before the first OpenSource", "co", 0},
        {"between CloseSource and OpenSource", "opxco", 0},
        {"during the source", "oc", 1},
    };
    for (const Case& c : cases) {
        SetUp();
        err.clear();
        model = QorixDeviceModel();
        model.pages = {pageOf(2, 48, 23)};
        for (const char* step = c.steps; *step; ++step) {
            if (*step == 'c') {
                SetEvent(cancelEvent);
            } else if (*step == 'o') {
                ASSERT_TRUE(open()) << c.id;
            } else if (*step == 'p') {
                EXPECT_EQ(page(file("first.bin")), 0) << c.id;
            } else {
                EXPECT_TRUE(manager->closeSource()) << c.id;
                model = QorixDeviceModel();
                model.pages = {pageOf(2, 48, 23)};
            }
        }
        EXPECT_EQ(page(file("p.bin")), c.result) << c.id;
        if (c.result == 0) {
            EXPECT_EQ(readFile(file("p.bin")), joined(model.pages[0])) << c.id;
            EXPECT_EQ(model.hostCancelCount(), 0u) << c.id;
        } else {
            EXPECT_FALSE(fileExists(file("p.bin"))) << c.id;
        }
        EXPECT_FALSE(cancelIsSet()) << c.id;
        EXPECT_EQ(err, "") << c.id;
        TearDown();
    }
}

TEST_F(DataManager, FailuresInsideAPageRemoveItsFile) {
    struct Case {
        const char* id;
        ModelFault fault;
        const char* key;
    } cases[] = {
        {"StartNewFile in mid-page", ModelFault::readAnswer(3, QorixSim::StartNewFile, 8),
         "##err_vf_protocol_error##"},
        {"device cancel", ModelFault::deviceCancel(QorixSim::kRead, 3), "##err_vf_device_cancel##"},
        {"malformed reply", ModelFault::setByte(QorixSim::kRead, 2, 0, 0x55), "##err_vf_protocol_error##"},
    };
    for (const Case& c : cases) {
        SetUp();
        model = QorixDeviceModel();
        model.pages = {pageOf(4, 20, 14)};
        model.faults = {c.fault};
        err.clear();
        ASSERT_TRUE(open()) << c.id;
        lua.clearTexts();
        EXPECT_EQ(page(file("p.bin")), -1) << c.id;
        EXPECT_FALSE(fileExists(file("p.bin"))) << c.id;
        EXPECT_EQ(err, std::string("Error:") + c.key + "\n") << c.id;
        std::vector<std::string> texts = lua.texts();
        ASSERT_FALSE(texts.empty()) << c.id;
        EXPECT_EQ(texts.back(), "GetImageFile:%100") << c.id;
        err.clear();
        EXPECT_FALSE(next()) << c.id;
        EXPECT_EQ(err, "Error:##err_vf_misuse##\n") << c.id << ": the session stays failed";
        TearDown();
    }
}

// A failed page removes only the regular file that its own open made or truncated, checked
// while that file is still open; whatever else its path names stays.
TEST_F(DataManager, AFailedPageRemovesOnlyTheRegularFileItOpened) {
    const QorixDeviceModel::Page thePage = pageOf(4, 20, 14);
    // The device cancels at the fourth Read: blocks 1 and 2 are written.
    const std::string written = joined(thePage, 2);
    std::unique_ptr<FifoReader> reader;
    struct Case {
        const char* id;
        // Makes what the path names and gives the path; "" when this machine cannot.
        std::function<std::string()> prepare;
        // Runs once block 1 is written.
        std::function<void()> during;
        // What the path names afterwards; and a file that then holds keptBytes.
        const char* after;
        const char* keeper;
        std::string keptBytes;
    } cases[] = {
        {"a regular file", [&] { return file("p.bin"); }, nullptr, "missing", nullptr, ""},
        {"a regular file replaced meanwhile", [&] { return file("p.bin"); },
         [&] {
             writeFile(file("other.bin"), "newer");
             ASSERT_EQ(std::rename(file("other.bin").c_str(), file("p.bin").c_str()), 0);
         },
         "file", "p.bin", "newer"},
        {"a file moved away for a link to it", [&] { return file("p.bin"); },
         [&] {
             ASSERT_EQ(std::rename(file("p.bin").c_str(), file("moved.bin").c_str()), 0);
             ASSERT_EQ(symlink("moved.bin", file("p.bin").c_str()), 0);
         },
         "link", "moved.bin", written},
        {"a link to a regular file",
         [&] {
             writeFile(file("target.bin"), "old");
             EXPECT_EQ(symlink("target.bin", file("p.lnk").c_str()), 0);
             return file("p.lnk");
         },
         nullptr, "link", "target.bin", written},
        {"a link to a character device",
         [&] {
             EXPECT_EQ(symlink("/dev/null", file("p.lnk").c_str()), 0);
             return file("p.lnk");
         },
         nullptr, "link", nullptr, ""},
        {"a FIFO with a reader",
         [&] {
             EXPECT_EQ(mkfifo(file("p.fifo").c_str(), 0666), 0);
             reader = std::make_unique<FifoReader>(file("p.fifo"));
             EXPECT_TRUE(reader->isOpen());
             return file("p.fifo");
         },
         nullptr, "fifo", nullptr, ""},
        // A copy of /dev/null; making one needs the right to.
        {"a device node",
         [&] {
             return mknod(file("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 ? file("null")
                                                                                    : std::string();
         },
         nullptr, "char 1,3", nullptr, ""},
    };
    for (const Case& c : cases) {
        SetUp();
        model = QorixDeviceModel();
        model.pages = {thePage};
        model.faults = {ModelFault::deviceCancel(QorixSim::kRead, 4)};
        const std::string path = c.prepare();
        if (path.empty()) {
            std::printf("[ SKIPPED  ] %s: this process may not make one\n", c.id);
            TearDown();
            continue;
        }
        duringPage = c.during;
        lua.run("function CallBack(t) received[#received + 1] = t\n"
                "  if t == 'GetImageFile:%50' then during() end end");
        err.clear();
        ASSERT_TRUE(open()) << c.id;
        lua.clearTexts();
        EXPECT_EQ(page(path), -1) << c.id;
        EXPECT_EQ(err, "Error:##err_vf_device_cancel##\n") << c.id;
        EXPECT_EQ(lua.texts(), (std::vector<std::string>{"GetImageFile:%0", "GetImageFile:%50",
                                                         "GetImageFile:%66", "GetImageFile:%100"}))
            << c.id;
        EXPECT_EQ(kindOf(path), c.after) << c.id;
        if (c.keeper) {
            EXPECT_EQ(readFile(file(c.keeper)), c.keptBytes) << c.id;
        }
        if (reader) {
            EXPECT_EQ(reader->finish(), written) << c.id;
            reader.reset();
        }
        TearDown();
    }
}

// Opening without waiting for a reader changes nothing for the objects that have one.
TEST_F(DataManager, AFifoWithAReaderAndACharacterDeviceTakeTheWholePage) {
    // Far more than a pipe holds: the writes wait for the reader as a stream's writes do.
    const QorixDeviceModel::Page thePage = pageOf(40, 4096, 22);
    for (bool fifo : {true, false}) {
        SetUp();
        err.clear();
        model = QorixDeviceModel();
        model.pages = {thePage};
        std::unique_ptr<FifoReader> reader;
        std::string path = "/dev/null";
        if (fifo) {
            path = file("p.fifo");
            ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
            reader = std::make_unique<FifoReader>(path);
            ASSERT_TRUE(reader->isOpen());
        }
        ASSERT_TRUE(open()) << path;
        lua.clearTexts();
        EXPECT_EQ(page(path), 0) << path;
        EXPECT_EQ(lua.texts(), progressTexts(thePage.size())) << path;
        EXPECT_EQ(err, "") << path;
        EXPECT_EQ(kindOf(path), fifo ? "fifo" : "char 1,3") << path;
        if (reader) {
            EXPECT_EQ(reader->finish(), joined(thePage)) << path;
        }
        TearDown();
    }
}

TEST_F(DataManager, AFullDeviceIsAWriteFailureThatKeepsWhatWasWritten) {
    model.pages = {pageOf(3, 64, 15)};
    ASSERT_TRUE(open());
    lua.clearTexts();
    EXPECT_EQ(page("/dev/full"), -1);
    EXPECT_EQ(err, "Error:##err_write_file##\n");
    EXPECT_EQ(lua.texts(), std::vector<std::string>{"GetImageFile:%0"});
    EXPECT_EQ(model.hostCancelCount(), 1u);
    err.clear();
    EXPECT_FALSE(next());
    EXPECT_EQ(err, "Error:##err_vf_unknown_error##\n");
}

TEST_F(DataManager, QueryBeforeAnyPageIsMisuse) {
    model.pages = {pageOf(1, 4, 16)};
    ASSERT_TRUE(open());
    EXPECT_FALSE(next());
    EXPECT_EQ(err, "Error:##err_vf_misuse##\n");
}

TEST_F(DataManager, FailedOpensLeaveNothingOpen) {
    struct Case {
        const char* id;
        SPortResult portOpen;
        std::vector<ModelFault> faults;
        const char* err;
    } cases[] = {
        {"port time-out", SPortResult::TIMEOUT, {}, "Error:##err_vf_timeout##\n"},
        {"port access", SPortResult::ACCESS_ERROR, {}, "Error:##err_vf_access_error##\n"},
        {"device cancel on inquiry",
         SPortResult::SUCCESS,
         {ModelFault::deviceCancel(QorixSim::kInquiry, 1)},
         "Error:##err_vf_device_cancel##\n"},
    };
    for (const Case& c : cases) {
        SetUp();
        model = QorixDeviceModel();
        model.faults = c.faults;
        script->openResult = c.portOpen;
        err.clear();
        EXPECT_FALSE(open()) << c.id;
        EXPECT_EQ(err, c.err) << c.id;
        EXPECT_FALSE(script->portOpen) << c.id;
        EXPECT_FALSE(manager->deviceFacade().isOpen()) << c.id;
        EXPECT_EQ(manager->currentSession(), nullptr) << c.id;
        TearDown();
    }
}

TEST_F(DataManager, ScriptFunctionsCalledFromCallBackDuringAPageFailAndTouchNothing) {
    model.pages = {pageOf(3, 50, 17)};
    ASSERT_TRUE(open());
    testing::internal::CaptureStdout();
    register_in_engine(lua.state());
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(lua.run("dsm = qorix.OpenDSM()"), "");
    lua.run("answers = {}\n"
            "function CallBack(t) received[#received + 1] = t\n"
            "  if t == 'GetImageFile:%50' then\n"
            "    answers = {qorix.SetAppKey('Software\\\\Other'), qorix.OpenDSM(), qorix.CloseDSM(dsm),\n"
            "      qorix.GetSources(dsm), qorix.OpenSource(dsm, 1), qorix.CloseSource(dsm),\n"
            "      qorix.GetImageFile(dsm, 'x'), qorix.QueryNextFile(dsm)}\n"
            "  end end");
    lua.clearTexts();
    EXPECT_EQ(page(file("p.bin")), 0);
    EXPECT_EQ(readFile(file("p.bin")), joined(model.pages[0]));
    const std::vector<std::string> texts = {
        "GetImageFile:%0",   "GetImageFile:%50",   "SetAppKey:FAIL",   "OpenDSM:FAIL",
        "CloseDSM:FAIL",     "GetSources:FAIL",    "OpenSource:FAIL",  "CloseSource:FAIL",
        "GetImageFile:FAIL", "QueryNextFile:FAIL", "GetImageFile:%66", "GetImageFile:%75",
        "GetImageFile:%100",
    };
    EXPECT_EQ(lua.texts(), texts);
    EXPECT_EQ(lua.evaluate("local s = '' for i = 1, 8 do s = s .. tostring(answers[i]) .. ' ' end return s"),
              "false false false false false false false false ");
    EXPECT_STREQ(appKeyPath(), "Software\\ZEVada\\Vantrel Tessaline Driver");
    EXPECT_EQ(CVFDataMngr::getInstance(), manager);
    EXPECT_FALSE(next());
    EXPECT_EQ(err, "");
}

} // namespace
