#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "transport/descriptions/ISDeviceInfo.h"

struct lua_State;

namespace Qorix {
class CVFDataMngr;
}

// One entry of the source list.
struct SSourceRecord {
    uint32_t id = 0;
    char productName[34] = {};
    char manufacturer[34] = {};
};

// The settings key path: 259 characters and the terminator, replaced by SetAppKey.
constexpr size_t kAppKeySize = 260;
char* appKeyPath();

// The process-wide facade of the script library: scanner settings from the registry in, a
// device description to the data manager out.
class SDataSourceManager {
public:
    static SDataSourceManager* getInstance();
    static void destroy();

    std::vector<SSourceRecord> getSources();
    bool openSource(uint32_t id, uint32_t readTimeout, int32_t readBusyWindow);
    bool closeSource();
    bool queryNextFile();
    // 0 written, negative failed, positive cancelled.
    int getImageFile(lua_State* L, const std::string& utf8Path);
    bool isSourceOpen() const { return sourceOpen; }

    // The description the settings give: an STCPDeviceInfo (port 9400) for a ConnectionType
    // other than 0, else an SDMDeviceInfo. Null when the settings key opens under neither root.
    static std::unique_ptr<VantrelFramework::Common::ISDeviceInfo> readSourceDescription();

private:
    SDataSourceManager();
    ~SDataSourceManager();
    SDataSourceManager(const SDataSourceManager&) = delete;
    SDataSourceManager& operator=(const SDataSourceManager&) = delete;

    bool sourceOpen;
    Qorix::CVFDataMngr* dataManager;
};
