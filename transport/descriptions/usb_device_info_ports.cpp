#include "transport/descriptions/SUSBDeviceInfo.h"
#include "transport/port/ISDevicePort.h"

namespace VantrelFramework {
namespace Common {
namespace USB {

// Its port kind is not built yet: the description makes no port.
ISDevicePort* SUSBDeviceInfo::createPort() const {
    return nullptr;
}

void SUSBDeviceInfo::destroyPort(ISDevicePort* port) const {
    delete port;
}

// The description holds no found device yet, so there is nothing to drop.
void SUSBDeviceInfo::forgetFoundDevice() {}

} // namespace USB
} // namespace Common
} // namespace VantrelFramework
