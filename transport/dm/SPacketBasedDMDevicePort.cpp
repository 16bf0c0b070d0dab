#include "transport/dm/SPacketBasedDMDevicePort.h"

namespace VantrelFramework {
namespace Common {
namespace DM {

SPacketBasedDMDevicePort::SPacketBasedDMDevicePort(const SDMDeviceInfo& info)
    : m_info(info)
    , m_port(m_info) {
    setInnerPort(&m_port);
    setPacketSize(kPacketSize);
}

SPacketBasedDMDevicePort::~SPacketBasedDMDevicePort() {
    close();
    setInnerPort(nullptr);
}

bool SPacketBasedDMDevicePort::release() {
    bool closed = close();
    m_info.destroyPort(this);
    return closed;
}

} // namespace DM
} // namespace Common
} // namespace VantrelFramework
