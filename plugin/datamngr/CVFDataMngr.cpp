#include "plugin/datamngr/CVFDataMngr.h"

#include "Include/OutputStuff.h"
#include "platform/clock/Clock.h"
#include "platform/handles/Events.h"
#include "platform/win32/ErrorCodes.h"
#include "platform/win32/ProcessId.h"
#include "plugin/datamngr/ImageFile.h"
#include "plugin/datamngr/TextPaths.h"
#include "plugin/vtlog/vtlog.h"
#include "program/StaticObjects.h"

#include <cstdio>
#include <new>

namespace Qorix {

using VantrelFramework::Common::SDeviceResult;
using VantrelFramework::QORIXSDK::SQORIXResult;
using VantrelFramework::QORIXSDK::SQORIXSession;
using VantrelFramework::QORIXSDK::SQORIXSessionSettings;

namespace {

CVFDataMngr* instance = nullptr;
bool writingPage = false;

class WritingPageScope {
public:
    WritingPageScope() { writingPage = true; }
    ~WritingPageScope() { writingPage = false; }
};

// A block too large to allocate must not throw through the layers.
SQORIXResult fetchBlock(SQORIXSession& session, SDataBlock& block) {
    try {
        return session.getDataBlock(block);
    } catch (const std::bad_alloc&) {
        return SQORIXResult::UNKNOWN_ERROR;
    }
}

uint32_t valueOf(SQORIXResult result) {
    return static_cast<uint32_t>(result);
}

// A path cut short at a NUL byte would name another file: such a name is invalid.
bool openImageFile(ImageFile& file, const std::string& utf8Path, const SWideString& widePath,
                   uint32_t& error) {
    if (utf8Path.find('\0') != std::string::npos) {
        error = ERROR_INVALID_NAME;
        return false;
    }
    return file.open(widePath, error);
}

} // namespace

CVFDataMngr* CVFDataMngr::getInstance() {
    return instance;
}

void CVFDataMngr::create() {
    if (!instance)
        instance = new (std::nothrow) CVFDataMngr;
}

void CVFDataMngr::destroy() {
    if (!instance)
        return;
    instance->closeSource();
    delete instance;
    instance = nullptr;
}

CVFDataMngr::CVFDataMngr()
    : session(nullptr) {}

CVFDataMngr::~CVFDataMngr() {
    delete session;
}

bool CVFDataMngr::isWritingPage() {
    return writingPage;
}

bool CVFDataMngr::openSource(const VantrelFramework::Common::ISDeviceInfo& info, uint32_t readTimeout,
                             int32_t readBusyWindow) {
    closeSource();
    // A cancel from while no source was open stops none of this one's pages.
    clearHostCancel();
    SDeviceResult opened = device.open(info);
    if (opened != SDeviceResult::SUCCESS) {
        reportError(deviceOpenKey(static_cast<uint32_t>(opened)), nullptr);
        return false;
    }
    device.setReadTimeout(readTimeout);
    SQORIXSessionSettings settings;
    settings.commandBusyWindow = 60000;
    settings.commandBusySleep = 100;
    settings.readBusyWindow = 60000;
    settings.readBusySleep = 100;
    if (readBusyWindow > 0)
        settings.readBusyWindow = static_cast<uint32_t>(readBusyWindow);
    session = new (std::nothrow) SQORIXSession(device, &VantrelFramework::QORIXSDK::smCallback, settings);
    SQORIXResult result = session ? session->open() : SQORIXResult::UNKNOWN_ERROR;
    if (result == SQORIXResult::SUCCESS)
        return true;
    reportResult(valueOf(result));
    // Nothing of a failed open stays behind.
    closeSource();
    return false;
}

bool CVFDataMngr::closeSource() {
    if (session) {
        if (session->isOpen())
            session->close(false);
        delete session;
        session = nullptr;
        // A cancel kept for the next page belongs to this source only.
        clearHostCancel();
    }
    if (device.isOpen())
        return device.close();
    return true;
}

bool CVFDataMngr::queryNextFile() {
    if (!session || !session->isOpen()) {
        reportResult(valueOf(SQORIXResult::UNKNOWN_ERROR));
        return false;
    }
    bool hasPage = false;
    SQORIXResult result = session->queryNextPage(hasPage);
    if (result == SQORIXResult::SUCCESS)
        return hasPage;
    reportResult(valueOf(result));
    return false;
}

int CVFDataMngr::getImageFile(lua_State* L, const std::string& utf8Path, const char* label) {
    WritingPageScope scope;
    try {
        return writePage(L, utf8Path, label);
    } catch (...) {
        reportResult(valueOf(SQORIXResult::UNKNOWN_ERROR));
        return -1;
    }
}

int CVFDataMngr::writePage(lua_State* L, const std::string& utf8Path, const char* label) {
    bool goOn = reportProgress(L, label, 0);
    if (!session || !session->isOpen()) {
        reportResult(valueOf(SQORIXResult::UNKNOWN_ERROR));
        reportProgress(L, label, 100);
        return -1;
    }
    if (!goOn) {
        // A cancel before the first block stops the page as one in the loop does.
        session->close(false);
        reportProgress(L, label, 100);
        return 1;
    }

    // Only a session that can deliver a page may have the file opened, and so truncated.
    SQORIXResult ready = session->canDeliverPage();
    if (ready != SQORIXResult::SUCCESS) {
        reportResult(valueOf(ready));
        reportProgress(L, label, 100);
        return -1;
    }

    SWideString widePath = utf8PathToWide(utf8Path.c_str());
    ImageFile file;
    uint32_t openError = 0;
    if (!openImageFile(file, utf8Path, widePath, openError)) {
        std::string text = wideTextToUtf8(systemErrorText(openError).cString());
        reportError("##err_open_file##", text.c_str());
        return -1;
    }

    SDataBlock block;
    SQORIXResult result = fetchBlock(*session, block);
    uint64_t i = 0;
    bool cancelled = false;
    while (result == SQORIXResult::SUCCESS) {
        if (block.size() != 0 && !file.write(block.bytes(), block.size())) {
            reportError("##err_write_file##", nullptr);
            file.close();
            session->close(false);
            return -1;
        }
        ++i;
        if (!reportProgress(L, label, static_cast<int>(i * 100 / (i + 1)))) {
            session->close(false);
            cancelled = true;
            break;
        }
        if (block.isEndOfFile())
            break;
        result = fetchBlock(*session, block);
    }

    if (result != SQORIXResult::SUCCESS) {
        file.discard(widePath);
        reportResult(valueOf(result));
        reportProgress(L, label, 100);
        return -1;
    }
    if (!file.close()) {
        reportError("##err_write_file##", nullptr);
        if (session->isOpen())
            session->close(false);
        return -1;
    }
    reportProgress(L, label, 100);
    return cancelled ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Error keys

namespace {

const char kUnknownKey[] = "##err_vf_unknown_error##";

} // namespace

const char* CVFDataMngr::resultKey(uint32_t result) {
    static const char* const keys[] = {
        "##err_vf_success##",        "##err_vf_device_cancel##",  "##err_vf_user_cancel##",
        "##err_vf_unknown_error##",  "##err_vf_misuse##",         "##err_vf_busy##",
        "##err_vf_protocol_error##", "##err_vf_security_error##", "##err_vf_access_error##",
        "##err_vf_io_error##",       "##err_vf_timeout##",        "##err_vf_not_supported##",
    };
    return result < sizeof keys / sizeof keys[0] ? keys[result] : kUnknownKey;
}

const char* CVFDataMngr::deviceOpenKey(uint32_t result) {
    switch (result) {
    case 2:
        return "##err_vf_misuse##";
    case 3:
        return "##err_vf_not_supported##";
    case 4:
        return "##err_vf_access_error##";
    case 5:
        return "##err_vf_timeout##";
    case 6:
        return "##err_vf_io_error##";
    default:
        return kUnknownKey;
    }
}

void CVFDataMngr::reportResult(uint32_t result) {
    reportError(resultKey(result), nullptr);
}

// ---------------------------------------------------------------------------------------------
// The host's cancel event and the progress reports

namespace {

constexpr uint32_t kEventAllAccess = 0x1F0003;
constexpr log4cplus::LogLevel kDebugLevel = 10000;

// "Local\RASTMILL_CANCELED_EVENT_" + process id, built once: every progress report opens the
// event by it.
const char* cancelEventName() {
    struct Name {
        char text[64];
    };
    static const Name name = [] {
        Name built;
        std::snprintf(built.text, sizeof built.text, "Local\\RASTMILL_CANCELED_EVENT_%lu",
                      static_cast<unsigned long>(GetCurrentProcessId()));
        return built;
    }();
    return name.text;
}

// Null when the host has not created its cancel event.
HANDLE openHostCancelEvent() {
    return OpenEventA(kEventAllAccess, 0, cancelEventName());
}

// Shared by every transfer of the process.
struct ProgressThrottle {
    int32_t lastPercent = -1;
    int64_t lastSendMicroseconds = 0;
    bool timeInitialised = false;
};

ProgressThrottle throttle;

// UTC in microseconds; through the clock stand-in, so the virtual clock moves it.
int64_t utcMicroseconds() {
    SYSTEMTIME now;
    GetSystemTime(&now);
    FILETIME file;
    if (!SystemTimeToFileTime(&now, &file))
        return 0;
    uint64_t units = (static_cast<uint64_t>(file.dwHighDateTime) << 32) | file.dwLowDateTime;
    return static_cast<int64_t>(units / 10);
}

bool progress(lua_State* L, const char* label, int percent, bool consumeCancel) {
    if (CVFDataMngr::isHostCancelled(consumeCancel))
        return false;
    if (!throttle.timeInitialised) {
        throttle.lastSendMicroseconds = utcMicroseconds();
        throttle.timeInitialised = true;
    }
    int64_t now = utcMicroseconds();
    if (percent == throttle.lastPercent && (now - throttle.lastSendMicroseconds) / 1000000 <= 9)
        return true;
    char text[kScriptTextSize];
    char number[16];
    std::snprintf(number, sizeof number, "%d", percent);
    copyString(text, label ? label : "", sizeof text);
    appendString(text, ":%", sizeof text);
    appendString(text, number, sizeof text);
    runScriptCallback(L, text);
    throttle.lastPercent = percent;
    throttle.lastSendMicroseconds = utcMicroseconds();
    return true;
}

} // namespace

std::string CVFDataMngr::hostCancelEventName() {
    return cancelEventName();
}

void CVFDataMngr::clearHostCancel() {
    HANDLE event = openHostCancelEvent();
    if (!event)
        return;
    ResetEvent(event);
    CloseHandle(event);
}

bool CVFDataMngr::isHostCancelled(bool consume) {
    HANDLE event = openHostCancelEvent();
    if (!event)
        return false;
    bool cancelled = false;
    if (WaitForSingleObject(event, 0) == WAIT_OBJECT_0) {
        cancelled = true;
        if (consume) {
            try {
                log4cplus::Logger logger = CommonLogger();
                if (logger.isEnabledFor(kDebugLevel))
                    logger.forcedLog(
                        kDebugLevel,
                        LOG4CPLUS_STRING_TO_TSTRING(std::string("Canceled() :") + cancelEventName()),
                        "OutputStuff.h", __LINE__);
            } catch (...) {
                // The notice is for people; the cancel itself goes on.
            }
            ResetEvent(event);
        }
    }
    CloseHandle(event);
    return cancelled;
}

bool CVFDataMngr::reportProgress(lua_State* L, const char* label, int percent) {
    // The 100 % report ends a page: a cancel seen there belongs to the next one.
    return progress(L, label, percent, percent != 100);
}

void CVFDataMngr::resetProgressThrottle() {
    throttle = ProgressThrottle();
}

} // namespace Qorix
