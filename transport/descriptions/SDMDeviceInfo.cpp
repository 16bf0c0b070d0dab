#include "transport/descriptions/SDMDeviceInfo.h"

namespace VantrelFramework {
namespace Common {
namespace DM {

SDMDeviceInfo::SDMDeviceInfo(uint16_t vid, uint16_t pid, const char* id, int32_t deviceSelect,
                             const SString& dmLibrary, uint8_t acquireFlags)
    : ISIdDeviceInfo(vid, pid, id)
    , m_deviceSelect(deviceSelect)
    , m_dmLibrary(dmLibrary)
    , m_acquireFlags(acquireFlags) {}

} // namespace DM
} // namespace Common
} // namespace VantrelFramework
