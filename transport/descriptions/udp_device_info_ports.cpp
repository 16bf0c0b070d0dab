#include <new>

#include "transport/descriptions/SNetDeviceInfo.h"
#include "transport/net/SUDPDevicePort.h"

namespace VantrelFramework {
namespace Common {
namespace Net {

ISDevicePort* SUDPDeviceInfo::createPort() const {
    return new (std::nothrow) SUDPDevicePort(*this);
}

void SUDPDeviceInfo::destroyPort(ISDevicePort* port) const {
    delete port;
}

} // namespace Net
} // namespace Common
} // namespace VantrelFramework
