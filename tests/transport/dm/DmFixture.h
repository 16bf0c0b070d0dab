#pragma once

// A device-manager port test: the fake library loaded and scripted, the host executable path
// pointed at its folder, the virtual clock on, every log line captured.

#include <dlfcn.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/log/SLogCapture.h"
#include "framework/strings/SString.h"
#include "platform/clock/Clock.h"
#include "platform/dl/SystemVersion.h"
#include "tests/transport/dm/FakeVtdevm.h"
#include "transport/descriptions/SDMDeviceInfo.h"

namespace VantrelFramework {
namespace Common {
namespace Testing {

inline std::string fakeDmPath(const std::string& libname) {
    return std::string(QX_DM_FAKE_DIR) + "/lib" + libname + ".so";
}

// Whether the fake library of that name is loaded in the process.
inline bool fakeDmLoaded(const std::string& libname) {
    void* handle = dlopen(fakeDmPath(libname).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return false;
    dlclose(handle);
    return true;
}

class DmFixture : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("QX_HOST_EXE", (std::string(QX_DM_FAKE_DIR) + "/host").c_str(), 1);
        QxClock::setVirtualClock(true);
        QxSystemVersion::setPlatformId(VER_PLATFORM_WIN32_NT);
        m_library = dlopen(fakeDmPath("vtdevm").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_library, nullptr) << dlerror();
        auto controlOf = reinterpret_cast<FakeDmControlFunc>(dlsym(m_library, "fakeDmControl"));
        ASSERT_NE(controlOf, nullptr);
        fake = controlOf();
        fake->reset();
    }

    void TearDown() override {
        QxSystemVersion::setPlatformId(VER_PLATFORM_WIN32_NT);
        if (fake != nullptr)
            fake->reset();
        if (m_library != nullptr)
            dlclose(m_library);
    }

    // Lines of the device-manager channel without their line end.
    std::vector<std::string> dmLines() const {
        std::vector<std::string> result;
        for (std::string text : log.texts("VF_CMN_DM")) {
            if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
                text.resize(text.size() - 2);
            result.push_back(text);
        }
        return result;
    }

    static DM::SDMDeviceInfo description(const char* library = "", uint8_t flags = 0x20,
                                         int32_t select = -1) {
        return DM::SDMDeviceInfo(0x04B8, 0x0142, "Scanner X", select, SString(library), flags);
    }

    void clearRecords() {
        fake->calls.clear();
        log.clear();
    }

    SLogCapture log;
    FakeDm::Control* fake = nullptr;

private:
    void* m_library = nullptr;
};

} // namespace Testing
} // namespace Common
} // namespace VantrelFramework
