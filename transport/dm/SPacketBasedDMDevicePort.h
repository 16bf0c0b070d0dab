#pragma once

#include "transport/descriptions/SDMDeviceInfo.h"
#include "transport/dm/SDMDevicePort.h"
#include "transport/dm/SPacketBasedDevicePort.h"

namespace VantrelFramework {
namespace Common {
namespace DM {

// The device-manager port as its description makes it: read in packets of 1024 bytes.
class SPacketBasedDMDevicePort : public SPacketBasedDevicePort {
public:
    static const uint32_t kPacketSize = 1024;

    explicit SPacketBasedDMDevicePort(const SDMDeviceInfo& info);
    ~SPacketBasedDMDevicePort() override;

    bool release() override;

private:
    SDMDeviceInfo m_info;
    SDMDevicePort m_port;
};

} // namespace DM
} // namespace Common
} // namespace VantrelFramework
