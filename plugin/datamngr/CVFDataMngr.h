#pragma once

#include <cstdint>
#include <string>

#include "framework/strings/SString.h"
#include "qorix/session/SQORIXSession.h"
#include "transport/descriptions/ISDeviceInfo.h"
#include "transport/device/SDevice.h"

struct lua_State;

namespace Qorix {

using VantrelFramework::SWideString;
using VantrelFramework::QORIXSDK::SDataBlock;

// The process-wide data manager: owns the device and the scan session of the open source and
// writes each page into the file the script names.
class CVFDataMngr {
public:
    static CVFDataMngr* getInstance();
    // Leaves the instance null when it cannot be allocated.
    static void create();
    static void destroy();

    virtual ~CVFDataMngr();

    bool openSource(const VantrelFramework::Common::ISDeviceInfo& info, uint32_t readTimeout,
                    int32_t readBusyWindow);
    bool closeSource();
    // 0 page written, 1 cancelled by the host, -1 failed.
    int getImageFile(lua_State* L, const std::string& utf8Path, const char* label);
    // True when another page follows.
    bool queryNextFile();

    static void reportResult(uint32_t result);
    // False when the host has cancelled (nothing is sent then). The 100 % report leaves a
    // cancel set for the next page.
    static bool reportProgress(lua_State* L, const char* label, int percent);
    // Tests and resets the host's cancel event; consume false only looks.
    static bool isHostCancelled(bool consume = true);
    // Resets the host's cancel event without a notice: a cancel no page consumed.
    static void clearHostCancel();
    // True while getImageFile runs: script functions called from CallBack then refuse.
    static bool isWritingPage();

    // Error keys of a session result and of a device-open result.
    static const char* resultKey(uint32_t result);
    static const char* deviceOpenKey(uint32_t result);
    // "Local\RASTMILL_CANCELED_EVENT_" + process id.
    static std::string hostCancelEventName();
    // Forgets the progress throttle (tests).
    static void resetProgressThrottle();

    VantrelFramework::Common::SDevice& deviceFacade() { return device; }
    VantrelFramework::QORIXSDK::SQORIXSession* currentSession() { return session; }

private:
    CVFDataMngr();
    CVFDataMngr(const CVFDataMngr&) = delete;
    CVFDataMngr& operator=(const CVFDataMngr&) = delete;

    int writePage(lua_State* L, const std::string& utf8Path, const char* label);

    VantrelFramework::QORIXSDK::SQORIXSession* session;
    VantrelFramework::Common::SDevice device;
};

} // namespace Qorix
