#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/dl/DynamicLibrary.h"
#include "platform/dl/SystemVersion.h"
#include "platform/win32/LastError.h"

namespace {

const std::string kFakeDir = QX_DM_FAKE_DIR;

TEST(LibraryLoader, WindowsNamesFindTheSharedObject) {
    struct Row {
        const char* id;
        std::string hostExe;
        std::string name;
        bool found;
        uint32_t error;
    };
    const Row rows[] = {
        {"beside the host", kFakeDir + "/host", "vtdevm.dll", true, 0},
        {"bare name", kFakeDir + "/host", "vtdevm", true, 0},
        {"file name taken as it is", kFakeDir + "/host", "libvtdevm.so", true, 0},
        {"own folder", "/nonexistent/host", kFakeDir + "/vtdevm.dll", true, 0},
        {"own folder, Windows separator", "/nonexistent/host", kFakeDir + "\\vtdevm.dll", true, 0},
        {"not beside this host", "/nonexistent/host", "vtdevm.dll", false, ERROR_MOD_NOT_FOUND},
        {"own folder only", kFakeDir + "/host", "/nonexistent/vtdevm.dll", false, ERROR_MOD_NOT_FOUND},
        {"missing", kFakeDir + "/host", "missing.dll", false, ERROR_MOD_NOT_FOUND},
        {"empty", kFakeDir + "/host", "", false, ERROR_INVALID_PARAMETER},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        setenv("QX_HOST_EXE", row.hostExe.c_str(), 1);
        SetLastError(0);
        HMODULE module = LoadLibraryA(row.name.c_str());
        EXPECT_EQ(module != nullptr, row.found);
        if (module != nullptr) {
            EXPECT_NE(GetProcAddress(module, "PortAcquire"), nullptr);
            EXPECT_EQ(FreeLibrary(module), 1);
        } else {
            EXPECT_EQ(GetLastError(), row.error);
        }
    }
    EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(LibraryLoader, MissingEntryPointsAndModules) {
    setenv("QX_HOST_EXE", (kFakeDir + "/host").c_str(), 1);
    HMODULE module = LoadLibraryA("vtdevm_noopen.dll");
    ASSERT_NE(module, nullptr);
    EXPECT_NE(GetProcAddress(module, "DeviceClose"), nullptr);
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(module, "DeviceOpen"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(module, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(FreeLibrary(module), 1);

    SetLastError(0);
    EXPECT_EQ(GetProcAddress(nullptr, "DeviceOpen"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(SystemVersion, ReportsThePinnedPlatformForTheAnnouncedSize) {
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = 148;
    ASSERT_NE(GetVersionExA(&info), 0);
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);

    QxSystemVersion::setPlatformId(VER_PLATFORM_WIN32_WINDOWS);
    ASSERT_NE(GetVersionExA(&info), 0);
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_WINDOWS);
    QxSystemVersion::setPlatformId(VER_PLATFORM_WIN32_NT);

    info.dwOSVersionInfoSize = 156;
    SetLastError(0);
    EXPECT_EQ(GetVersionExA(&info), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(GetVersionExA(nullptr), 0);
}

} // namespace
