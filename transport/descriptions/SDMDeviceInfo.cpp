#include "transport/descriptions/SDMDeviceInfo.h"

#include "transport/dm/SPacketBasedDMDevicePort.h"

#include <new>

namespace VantrelFramework {
namespace Common {
namespace DM {

SDMDeviceInfo::SDMDeviceInfo(uint16_t vid, uint16_t pid, const char* id, int32_t deviceSelect,
                             const SString& dmLibrary, uint8_t acquireFlags)
    : ISIdDeviceInfo(vid, pid, id)
    , m_deviceSelect(deviceSelect)
    , m_dmLibrary(dmLibrary)
    , m_acquireFlags(acquireFlags) {}

ISDevicePort* SDMDeviceInfo::createPort() const {
    return new (std::nothrow) SPacketBasedDMDevicePort(*this);
}

void SDMDeviceInfo::destroyPort(ISDevicePort* port) const {
    delete port;
}

} // namespace DM
} // namespace Common
} // namespace VantrelFramework
