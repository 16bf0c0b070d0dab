#include "transport/descriptions/SNetDeviceInfo.h"
#include "transport/port/ISDevicePort.h"

namespace VantrelFramework {
namespace Common {
namespace Net {

// Its port kind is not built yet: the description makes no port.
ISDevicePort* SUDPPairDeviceInfo::createPort() const {
    return nullptr;
}

void SUDPPairDeviceInfo::destroyPort(ISDevicePort* port) const {
    delete port;
}

} // namespace Net
} // namespace Common
} // namespace VantrelFramework
