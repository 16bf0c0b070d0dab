#include "transport/descriptions/ISIdDeviceInfo.h"

namespace VantrelFramework {
namespace Common {

ISIdDeviceInfo::ISIdDeviceInfo(uint16_t vid, uint16_t pid, const char* id)
    : m_vid(vid)
    , m_pid(pid)
    , m_id(id) {}

const SString& ISIdDeviceInfo::id() const {
    return m_id;
}

void ISIdDeviceInfo::setId(const char* id) {
    m_id.setText(id);
}

void ISIdDeviceInfo::setId(const SString& id) {
    m_id.assign(id);
}

uint16_t ISIdDeviceInfo::vid() const {
    return m_vid;
}

void ISIdDeviceInfo::setVid(uint16_t vid) {
    m_vid = vid;
}

uint16_t ISIdDeviceInfo::pid() const {
    return m_pid;
}

void ISIdDeviceInfo::setPid(uint16_t pid) {
    m_pid = pid;
}

} // namespace Common
} // namespace VantrelFramework
