// A host written in C finds the stand-ins by their Windows names.
#include <dlfcn.h>
#include <gtest/gtest.h>

TEST(PlatformLinkage, WindowsNamesAreCSymbols) {
    void* library = dlopen(QX_PLATFORM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const char* names[] = {
        "CreateEventA",
        "OpenEventA",
        "SetEvent",
        "ResetEvent",
        "WaitForSingleObject",
        "CloseHandle",
        "GetLastError",
        "SetLastError",
        "Sleep",
        "GetTickCount",
        "QueryPerformanceCounter",
        "RegOpenKeyExA",
        "RegQueryValueExA",
        "RegCloseKey",
        "CreateFileA",
        "WriteFile",
        "ReadFile",
        "FlushFileBuffers",
        "GetPrivateProfileIntA",
        "GetModuleFileNameA",
        "LoadLibraryA",
        "GetProcAddress",
        "FreeLibrary",
        "FormatMessageA",
        "OutputDebugStringA",
        "MessageBoxA",
        "WSAStartup",
        "WSACleanup",
        "WSAGetLastError",
        "closesocket",
        "_beginthreadex",
        "GetCurrentProcessId",
        "BCryptGenRandom",
    };
    for (const char* name : names)
        EXPECT_NE(dlsym(library, name), nullptr) << name;
    // The socket calls that the C library also has stay ours only under their namespace.
    EXPECT_EQ(dlsym(library, "send"), dlsym(RTLD_DEFAULT, "send"));
    dlclose(library);
}
