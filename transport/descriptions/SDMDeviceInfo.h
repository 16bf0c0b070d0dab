#pragma once

#include <cstdint>

#include "framework/strings/SString.h"
#include "transport/descriptions/ISIdDeviceInfo.h"

namespace VantrelFramework {
namespace Common {
namespace DM {

// A device reached through the host's device-manager library.
class SDMDeviceInfo : public ISIdDeviceInfo {
public:
    // An empty library name selects the default library.
    SDMDeviceInfo(uint16_t vid, uint16_t pid, const char* id, int32_t deviceSelect, const SString& dmLibrary,
                  uint8_t acquireFlags);
    SDMDeviceInfo(const SDMDeviceInfo&) = default;

    ISDevicePort* createPort() const override;
    void destroyPort(ISDevicePort* port) const override;

    // -1: the port chooses by operating system.
    int32_t deviceSelect() const { return m_deviceSelect; }
    uint32_t openDelay() const { return m_openDelay; }
    uint32_t readDelay() const { return m_readDelay; }
    uint32_t writeDelay() const { return m_writeDelay; }
    const SString& dmLibrary() const { return m_dmLibrary; }
    uint8_t acquireFlags() const { return m_acquireFlags; }

private:
    int32_t m_deviceSelect;
    uint32_t m_openDelay = 0;
    uint32_t m_readDelay = 0;
    uint32_t m_writeDelay = 0;
    SString m_dmLibrary;
    uint8_t m_acquireFlags;
};

} // namespace DM
} // namespace Common
} // namespace VantrelFramework
