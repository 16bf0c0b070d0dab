#include <new>

#include "transport/descriptions/SNetDeviceInfo.h"
#include "transport/net/SUDPDevicePort.h"

namespace VantrelFramework {
namespace Common {
namespace Net {

ISDevicePort* SUDPPairDeviceInfo::createPort() const {
    return new (std::nothrow) SUDPPairDevicePort(*this);
}

void SUDPPairDeviceInfo::destroyPort(ISDevicePort* port) const {
    delete port;
}

} // namespace Net
} // namespace Common
} // namespace VantrelFramework
