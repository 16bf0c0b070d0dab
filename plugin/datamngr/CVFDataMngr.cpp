#include "plugin/datamngr/CVFDataMngr.h"

#include "Include/OutputStuff.h"
#include "framework/program/SProgramObjects.h"
#include "plugin/datamngr/ImageFile.h"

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
    hasPendingBlock = false;
    pendingBlock.data.clear();
    pendingBlock.endOfFile = false;
    if (session) {
        if (session->isOpen())
            session->close(false);
        delete session;
        session = nullptr;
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
    if (result == SQORIXResult::SUCCESS) {
        // The session has moved past the page whose first block was kept.
        hasPendingBlock = false;
        pendingBlock.data.clear();
        return hasPage;
    }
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
        hasPendingBlock = false;
        session->close(false);
        reportProgress(L, label, 100);
        return 1;
    }

    // The first block comes before the file is opened, so a session that cannot deliver a page
    // leaves any file of that name alone.
    SDataBlock block;
    if (hasPendingBlock) {
        block.data.swap(pendingBlock.data);
        block.endOfFile = pendingBlock.endOfFile;
        hasPendingBlock = false;
    } else {
        SQORIXResult first = fetchBlock(*session, block);
        if (first != SQORIXResult::SUCCESS) {
            reportResult(valueOf(first));
            reportProgress(L, label, 100);
            return -1;
        }
    }

    SWideString widePath = utf8PathToWide(utf8Path.c_str());
    ImageFile file;
    uint32_t openError = 0;
    if (!file.open(widePath, openError)) {
        std::string text = wideTextToUtf8(systemErrorText(openError).cString());
        reportError("##err_open_file##", text.c_str());
        // The page stays where it was: a later call with a usable path writes it.
        pendingBlock.data.swap(block.data);
        pendingBlock.endOfFile = block.endOfFile;
        hasPendingBlock = true;
        return -1;
    }

    uint64_t i = 0;
    bool cancelled = false;
    SQORIXResult result = SQORIXResult::SUCCESS;
    for (;;) {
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
        if (result != SQORIXResult::SUCCESS)
            break;
    }

    bool closed = file.close();
    if (result != SQORIXResult::SUCCESS) {
        removeImageFile(widePath);
        reportResult(valueOf(result));
        reportProgress(L, label, 100);
        return -1;
    }
    if (!closed) {
        reportError("##err_write_file##", nullptr);
        if (session->isOpen())
            session->close(false);
        return -1;
    }
    reportProgress(L, label, 100);
    return cancelled ? 1 : 0;
}

} // namespace Qorix
