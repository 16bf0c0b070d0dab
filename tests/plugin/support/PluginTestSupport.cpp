#include "tests/plugin/support/PluginTestSupport.h"

#include <gtest/gtest.h>

#include <log4cplus/appender.h>
#include <log4cplus/initializer.h>
#include <log4cplus/logger.h>
#include <log4cplus/nullappender.h>
#include <log4cplus/spi/loggingevent.h>

#include <cstdio>
#include <mutex>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace QorixPluginTesting {

namespace {

const char kCollector[] = "received = {}\n"
                          "function CallBack(text) received[#received + 1] = text end\n";

// The host gives its logger an appender; without one log4cplus would complain on standard error.
struct QuietHostLog {
    QuietHostLog() {
        log4cplus::initialize();
        log4cplus::Logger::getRoot().addAppender(log4cplus::SharedAppenderPtr(new log4cplus::NullAppender()));
    }
};
QuietHostLog quietHostLog;

std::mutex eventsLock;
std::vector<HostLogEvent> capturedEvents;

class CollectingAppender : public log4cplus::Appender {
public:
    ~CollectingAppender() override { destructorImpl(); }
    void close() override {}

protected:
    void append(const log4cplus::spi::InternalLoggingEvent& event) override {
        std::lock_guard<std::mutex> guard(eventsLock);
        capturedEvents.push_back(HostLogEvent{event.getLogLevel(),
                                              LOG4CPLUS_TSTRING_TO_STRING(event.getMessage()),
                                              LOG4CPLUS_TSTRING_TO_STRING(event.getFile())});
    }
};

const char kCollectorName[] = "qx-test-collector";

} // namespace

HostLogCapture::HostLogCapture() {
    {
        std::lock_guard<std::mutex> guard(eventsLock);
        capturedEvents.clear();
    }
    log4cplus::SharedAppenderPtr appender(new CollectingAppender);
    appender->setName(LOG4CPLUS_TEXT(kCollectorName));
    log4cplus::Logger::getRoot().addAppender(appender);
}

HostLogCapture::~HostLogCapture() {
    log4cplus::Logger::getRoot().removeAppender(LOG4CPLUS_TEXT(kCollectorName));
}

std::vector<HostLogEvent> HostLogCapture::events() const {
    std::lock_guard<std::mutex> guard(eventsLock);
    return capturedEvents;
}

ScriptState::ScriptState(bool withCallBack)
    : L(luaL_newstate()) {
    luaL_openlibs(L);
    if (withCallBack)
        run(kCollector);
    else
        run("received = {}\n");
}

ScriptState::~ScriptState() {
    lua_close(L);
}

std::vector<std::string> ScriptState::texts() const {
    std::vector<std::string> result;
    lua_getglobal(L, "received");
    if (lua_istable(L, -1)) {
        for (int i = 1;; ++i) {
            lua_rawgeti(L, -1, i);
            if (lua_isnil(L, -1)) {
                lua_pop(L, 1);
                break;
            }
            size_t n = 0;
            const char* text = lua_tolstring(L, -1, &n);
            result.emplace_back(text ? std::string(text, n) : std::string());
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
    return result;
}

void ScriptState::clearTexts() {
    run("received = {}\n");
}

std::string ScriptState::run(const std::string& chunk) {
    int top = lua_gettop(L);
    std::string error;
    if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
        const char* message = lua_tostring(L, -1);
        error = message ? message : "(error)";
    }
    lua_settop(L, top);
    return error;
}

std::string ScriptState::evaluate(const std::string& chunk) {
    int top = lua_gettop(L);
    std::string value;
    if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
        const char* message = lua_tostring(L, -1);
        value = std::string("error: ") + (message ? message : "");
    } else {
        lua_getglobal(L, "tostring");
        lua_pushvalue(L, -2);
        lua_call(L, 1, 1);
        const char* text = lua_tostring(L, -1);
        value = text ? text : "";
    }
    lua_settop(L, top);
    return value;
}

std::string makeTemporaryFolder() {
    char pattern[] = "/tmp/qx_plugin_test_XXXXXX";
    const char* folder = mkdtemp(pattern);
    return folder ? folder : "/tmp";
}

RegistryFile::RegistryFile()
    : m_folder(makeTemporaryFolder())
    , m_path(m_folder + "/qorix.reg") {
    setenv("QX_REGISTRY_FILE", m_path.c_str(), 1);
}

RegistryFile::~RegistryFile() {
    unsetenv("QX_REGISTRY_FILE");
    std::remove(m_path.c_str());
    rmdir(m_folder.c_str());
}

void RegistryFile::write(const std::string& content) {
    std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
    out << content;
}

void RegistryFile::remove() {
    std::remove(m_path.c_str());
}

std::string settingsKeyText(const std::string& root, const std::string& valueLines,
                            const std::string& keyPath) {
    return "Windows Registry Editor Version 5.00\r\n\r\n[" + root + "\\" + keyPath + "]\r\n" + valueLines;
}

namespace {
int savedStderr = -1;
std::string captureFile;
} // namespace

std::string beginStderrCapture() {
    std::fflush(stderr);
    char pattern[] = "/tmp/qx_plugin_stderr_XXXXXX";
    int fd = mkstemp(pattern);
    captureFile = pattern;
    savedStderr = dup(2);
    dup2(fd, 2);
    close(fd);
    return captureFile;
}

std::string endStderrCapture() {
    std::fflush(stderr);
    dup2(savedStderr, 2);
    close(savedStderr);
    savedStderr = -1;
    std::string text = readFile(captureFile);
    std::remove(captureFile.c_str());
    return text;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool fileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace QorixPluginTesting
