#include "framework/log/SLogger.h"

#include "framework/prefs/TPreferencesStorage.h"
#include "platform/win32/ModulePath.h"

#include <cstring>
#include <string>

namespace VantrelFramework {

namespace {

// The host executable's folder with its final separator; "" when the path is unknown.
std::string hostFolder() {
    std::string path(260, '\0');
    for (;;) {
        uint32_t size = static_cast<uint32_t>(path.size());
        uint32_t n = GetModuleFileNameA(nullptr, &path[0], size);
        if (n == 0)
            return std::string();
        if (n < size) {
            path.resize(n);
            break;
        }
        if (size >= (1u << 20))
            return std::string();
        path.resize(path.size() * 2);
    }
    size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

bool bitSet(int32_t mask, int32_t bit) {
    return (mask & bit) == bit;
}

} // namespace

const char* logModulesSection() {
    return "Modules";
}
const char* logFormatSection() {
    return "Format";
}
const char* logShowTimeKey() {
    return "ShowTime";
}
const char* logShowModuleKey() {
    return "ShowModule";
}
const char* logShowThreadKey() {
    return "ShowThread";
}

SString getLogFilePath() {
    return SString((hostFolder() + "VFTest.log").c_str());
}

SString getDebugIniPath() {
    return SString((hostFolder() + "Debug.ini").c_str());
}

void announceLogSettings(const PrintingPolicyDebugConsole& console, const char* channelName,
                         const char* settingsPath, int32_t mask) {
    console.print("Module ");
    console.print(channelName);
    if (bitSet(mask, 1))
        console.print(" logs to debug console");
    if (bitSet(mask, 2))
        console.print(" logs to file");
    if (bitSet(mask, 4))
        console.print(" beeps");
    if (mask == 0)
        console.print(" does not log");
    console.print(". For settings see: ");
    console.print(settingsPath);
    console.print("\r\n");
}

bool loadLogSettings(const char* channelName, int32_t& mask, bool& showTime, bool& showModule,
                     bool& showThread) {
    mask = 0;
    showTime = false;
    showModule = false;
    showThread = false;
    try {
        SString path = getDebugIniPath();
        TPreferencesStorage<char, PreferencesStorageTraits<char>> storage(path.cString());
        if (!storage.isOpen())
            return false;
        storage.getInt(logModulesSection(), channelName, &mask);
        PrintingPolicyDebugConsole console(true);
        announceLogSettings(console, channelName, path.cString(), mask);
        const char* keys[] = {logShowTimeKey(), logShowModuleKey(), logShowThreadKey()};
        bool* flags[] = {&showTime, &showModule, &showThread};
        for (int i = 0; i < 3; ++i) {
            int32_t value = 0;
            storage.getInt(logFormatSection(), keys[i], &value);
            *flags[i] = value != 0;
        }
        return true;
    } catch (...) {
        return false;
    }
}

SLogSettings::SLogSettings()
    : mask(0)
    , showTime(false)
    , showModule(false)
    , showThread(false) {}

SLogSettings::SLogSettings(const char* channelName)
    : SLogSettings() {
    logFilePath = getLogFilePath();
    loadLogSettings(channelName, mask, showTime, showModule, showThread);
    if (mask != 0)
        moduleName = channelName;
}

} // namespace VantrelFramework
