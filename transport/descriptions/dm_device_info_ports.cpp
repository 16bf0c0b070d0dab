#include "transport/descriptions/SDMDeviceInfo.h"
#include "transport/port/ISDevicePort.h"

namespace VantrelFramework {
namespace Common {
namespace DM {

// Its port kind is not built yet: the description makes no port.
ISDevicePort* SDMDeviceInfo::createPort() const {
    return nullptr;
}

void SDMDeviceInfo::destroyPort(ISDevicePort* port) const {
    delete port;
}

} // namespace DM
} // namespace Common
} // namespace VantrelFramework
