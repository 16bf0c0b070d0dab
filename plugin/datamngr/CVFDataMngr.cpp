#include "plugin/datamngr/CVFDataMngr.h"

#include "Include/OutputStuff.h"
#include "program/SProgramObjects.h"
#include "plugin/datamngr/ImageFile.h"
#include "platform/win32/ErrorCodes.h"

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

} // namespace Qorix
