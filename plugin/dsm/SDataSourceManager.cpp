#include "plugin/dsm/SDataSourceManager.h"

#include "Include/OutputStuff.h"
#include "platform/registry/Registry.h"
#include "plugin/datamngr/CVFDataMngr.h"
#include "transport/descriptions/SDMDeviceInfo.h"
#include "transport/descriptions/SNetDeviceInfo.h"

#include <cstdio>
#include <cstring>
#include <new>

using VantrelFramework::SString;
using VantrelFramework::Common::ISDeviceInfo;

namespace {

SDataSourceManager* instance = nullptr;
char keyPath[kAppKeySize] = "Software\\ZEVada\\Vantrel Tessaline Driver";

constexpr uint16_t kScannerPort = 9400;
constexpr uint8_t kPortAcquireFlags = 0x20;

// The settings key, closed when it goes.
class SettingsKey {
public:
    SettingsKey() {
        if (RegOpenKeyExA(HKEY_CURRENT_USER, keyPath, 0, KEY_QUERY_VALUE, &m_key) != 0 &&
            RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_QUERY_VALUE, &m_key) != 0)
            m_key = nullptr;
    }
    ~SettingsKey() {
        if (m_key)
            RegCloseKey(m_key);
    }
    SettingsKey(const SettingsKey&) = delete;
    SettingsKey& operator=(const SettingsKey&) = delete;

    bool isOpen() const { return m_key != nullptr; }

    // The bytes up to the first zero (all of them when there is none); size is the value's
    // whole size. Empty when missing or unreadable.
    std::string readString(const char* name, uint32_t& size) const {
        size = 0;
        uint32_t needed = 0;
        if (RegQueryValueExA(m_key, name, nullptr, nullptr, nullptr, &needed) != 0 || needed == 0)
            return std::string();
        std::vector<uint8_t> buffer;
        try {
            buffer.resize(needed);
        } catch (const std::bad_alloc&) {
            return std::string();
        }
        uint32_t got = needed;
        if (RegQueryValueExA(m_key, name, nullptr, nullptr, buffer.data(), &got) != 0)
            return std::string();
        size = got;
        const char* bytes = reinterpret_cast<const char*>(buffer.data());
        return std::string(bytes, strnlen(bytes, got));
    }

    std::string readString(const char* name) const {
        uint32_t size = 0;
        return readString(name, size);
    }

    bool readNumber(const char* name, uint32_t& value) const {
        uint8_t bytes[4] = {};
        uint32_t size = sizeof bytes;
        value = 0;
        if (RegQueryValueExA(m_key, name, nullptr, nullptr, bytes, &size) != 0 || size != sizeof bytes)
            return false;
        value = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
                (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
        return true;
    }

private:
    HKEY m_key = nullptr;
};

// min(size, 34) bytes of the value, the field's zero fill standing in for a cut terminator.
void copyField(char (&field)[34], const std::string& text, uint32_t size) {
    size_t n = size < sizeof field ? size : sizeof field;
    if (n > text.size())
        n = text.size();
    std::memcpy(field, text.data(), n);
}

} // namespace

char* appKeyPath() {
    return keyPath;
}

SDataSourceManager* SDataSourceManager::getInstance() {
    if (!instance)
        instance = new (std::nothrow) SDataSourceManager;
    return instance;
}

void SDataSourceManager::destroy() {
    delete instance;
    instance = nullptr;
}

SDataSourceManager::SDataSourceManager()
    : sourceOpen(false)
    , dataManager(nullptr) {
    if (!Qorix::CVFDataMngr::getInstance())
        Qorix::CVFDataMngr::create();
    dataManager = Qorix::CVFDataMngr::getInstance();
}

SDataSourceManager::~SDataSourceManager() {
    if (dataManager) {
        Qorix::CVFDataMngr::destroy();
        dataManager = nullptr;
    }
}

std::vector<SSourceRecord> SDataSourceManager::getSources() {
    std::vector<SSourceRecord> sources;
    SettingsKey key;
    if (!key.isOpen())
        return sources;
    SSourceRecord record;
    record.id = 1;
    uint32_t size = 0;
    std::string manufacturer = key.readString("MFG", size);
    copyField(record.manufacturer, manufacturer, size);
    std::string product = key.readString("ProductName", size);
    copyField(record.productName, product, size);
    sources.push_back(record);
    return sources;
}

std::unique_ptr<ISDeviceInfo> SDataSourceManager::readSourceDescription() {
    uint32_t connectionType = 0;
    std::string address, model;
    uint32_t vid = 0, pid = 0, deviceSelect = 0;
    bool network = false;
    {
        SettingsKey key;
        if (!key.isOpen())
            return nullptr;
        bool typeRead = key.readNumber("ConnectionType", connectionType);
        if (typeRead && connectionType != 0) {
            network = true;
            address = key.readString("Address");
        } else if (typeRead) {
            key.readNumber("VID", vid);
            key.readNumber("PID", pid);
            key.readNumber("DeviceSelect", deviceSelect);
            model = key.readString("MDL");
        }
    }
    if (network)
        return std::unique_ptr<ISDeviceInfo>(
            new VantrelFramework::Common::Net::STCPDeviceInfo(address.c_str(), kScannerPort));
    return std::unique_ptr<ISDeviceInfo>(new VantrelFramework::Common::DM::SDMDeviceInfo(
        static_cast<uint16_t>(vid & 0xFFFF), static_cast<uint16_t>(pid & 0xFFFF), model.c_str(),
        static_cast<int32_t>(deviceSelect), SString(), kPortAcquireFlags));
}

bool SDataSourceManager::openSource(uint32_t, uint32_t readTimeout, int32_t readBusyWindow) {
    if (!dataManager)
        return false;
    std::unique_ptr<ISDeviceInfo> description;
    try {
        description = readSourceDescription();
    } catch (const std::bad_alloc&) {
        reportError("##err_vf_unknown_error##", nullptr);
        return false;
    }
    if (!description) {
        std::fputs("##err_vf_registry_error##\n", stderr);
        std::fflush(stderr);
        return false;
    }
    // The data manager closes an earlier source first, so a failed reopen leaves none open.
    sourceOpen = dataManager->openSource(*description, readTimeout, readBusyWindow);
    return sourceOpen;
}

bool SDataSourceManager::closeSource() {
    if (!dataManager || !sourceOpen)
        return false;
    sourceOpen = false;
    return dataManager->closeSource();
}

bool SDataSourceManager::queryNextFile() {
    if (!dataManager || !sourceOpen)
        return false;
    return dataManager->queryNextFile();
}

int SDataSourceManager::getImageFile(lua_State* L, const std::string& utf8Path) {
    if (!dataManager || !sourceOpen)
        return -1;
    return dataManager->getImageFile(L, utf8Path, "GetImageFile");
}
