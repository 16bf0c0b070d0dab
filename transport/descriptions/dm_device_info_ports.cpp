#include <new>

#include "transport/descriptions/SDMDeviceInfo.h"
#include "transport/dm/SPacketBasedDMDevicePort.h"

namespace VantrelFramework {
namespace Common {
namespace DM {

ISDevicePort* SDMDeviceInfo::createPort() const {
    return new (std::nothrow) SPacketBasedDMDevicePort(*this);
}

void SDMDeviceInfo::destroyPort(ISDevicePort* port) const {
    delete port;
}

} // namespace DM
} // namespace Common
} // namespace VantrelFramework
