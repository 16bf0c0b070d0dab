#include <new>

#include "transport/descriptions/SNetDeviceInfo.h"
#include "transport/net/STCPDevicePort.h"

namespace VantrelFramework {
namespace Common {
namespace Net {

ISDevicePort* STCPDeviceInfo::createPort() const {
    return new (std::nothrow) STCPDevicePort(*this);
}

void STCPDeviceInfo::destroyPort(ISDevicePort* port) const {
    delete port;
}

} // namespace Net
} // namespace Common
} // namespace VantrelFramework
