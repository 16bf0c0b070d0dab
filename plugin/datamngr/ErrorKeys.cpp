#include "plugin/datamngr/CVFDataMngr.h"

#include "Include/OutputStuff.h"

namespace Qorix {

namespace {

const char kUnknownKey[] = "##err_vf_unknown_error##";

} // namespace

const char* CVFDataMngr::resultKey(uint32_t result) {
    static const char* const keys[] = {
        "##err_vf_success##",        "##err_vf_device_cancel##",  "##err_vf_user_cancel##",
        "##err_vf_unknown_error##",  "##err_vf_misuse##",         "##err_vf_busy##",
        "##err_vf_protocol_error##", "##err_vf_security_error##", "##err_vf_access_error##",
        "##err_vf_io_error##",       "##err_vf_timeout##",        "##err_vf_not_supported##",
    };
    return result < sizeof keys / sizeof keys[0] ? keys[result] : kUnknownKey;
}

const char* CVFDataMngr::deviceOpenKey(uint32_t result) {
    switch (result) {
    case 2:
        return "##err_vf_misuse##";
    case 3:
        return "##err_vf_not_supported##";
    case 4:
        return "##err_vf_access_error##";
    case 5:
        return "##err_vf_timeout##";
    case 6:
        return "##err_vf_io_error##";
    default:
        return kUnknownKey;
    }
}

void CVFDataMngr::reportResult(uint32_t result) {
    reportError(resultKey(result), nullptr);
}

} // namespace Qorix
