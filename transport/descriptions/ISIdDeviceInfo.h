#pragma once

#include <cstdint>

#include "framework/strings/SString.h"
#include "transport/descriptions/ISDeviceInfo.h"

namespace VantrelFramework {
namespace Common {

// A device found by vendor id, product id and model or identity text.
class ISIdDeviceInfo : public ISDeviceInfo {
public:
    ISIdDeviceInfo(uint16_t vid, uint16_t pid, const char* id);
    ISIdDeviceInfo(const ISIdDeviceInfo&) = default;

    virtual const SString& id() const;
    virtual void setId(const char* id);
    virtual void setId(const SString& id);
    virtual uint16_t vid() const;
    virtual void setVid(uint16_t vid);
    virtual uint16_t pid() const;
    virtual void setPid(uint16_t pid);

protected:
    uint16_t m_vid;
    uint16_t m_pid;
    SString m_id;
};

} // namespace Common
} // namespace VantrelFramework
