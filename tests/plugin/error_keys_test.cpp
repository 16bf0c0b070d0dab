#include "platform/clock/Clock.h"
#include "plugin/datamngr/CVFDataMngr.h"
#include "plugin/datamngr/TextPaths.h"
#include "tests/plugin/support/PluginTestSupport.h"

#include <gtest/gtest.h>

using Qorix::CVFDataMngr;

namespace {

TEST(ErrorKeys, SessionResultsHaveTheirKeysAndUnknownValuesTheUnknownKey) {
    const char* expected[] = {
        "##err_vf_success##",        "##err_vf_device_cancel##",  "##err_vf_user_cancel##",
        "##err_vf_unknown_error##",  "##err_vf_misuse##",         "##err_vf_busy##",
        "##err_vf_protocol_error##", "##err_vf_security_error##", "##err_vf_access_error##",
        "##err_vf_io_error##",       "##err_vf_timeout##",        "##err_vf_not_supported##",
    };
    for (uint32_t r = 0; r < 12; ++r)
        EXPECT_STREQ(CVFDataMngr::resultKey(r), expected[r]) << r;
    for (uint32_t r : {12u, 255u, 0xFFFFFFFFu})
        EXPECT_STREQ(CVFDataMngr::resultKey(r), "##err_vf_unknown_error##") << r;
}

TEST(ErrorKeys, DeviceOpenResultsHaveTheirKeys) {
    struct Case {
        uint32_t result;
        const char* key;
    } cases[] = {
        {1, "##err_vf_unknown_error##"}, {2, "##err_vf_misuse##"},        {3, "##err_vf_not_supported##"},
        {4, "##err_vf_access_error##"},  {5, "##err_vf_timeout##"},       {6, "##err_vf_io_error##"},
        {7, "##err_vf_unknown_error##"}, {0, "##err_vf_unknown_error##"}, {99, "##err_vf_unknown_error##"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(CVFDataMngr::deviceOpenKey(c.result), c.key) << c.result;
}

TEST(ErrorKeys, ReportResultWritesTheKeyLine) {
    QxClock::setVirtualClock(true);
    std::string err = QorixPluginTesting::captureStderr([] {
        CVFDataMngr::reportResult(12);
        CVFDataMngr::reportResult(10);
    });
    EXPECT_EQ(err, "Error:##err_vf_unknown_error##\nError:##err_vf_timeout##\n");
    QxClock::setVirtualClock(false);
}

TEST(PathConversion, Utf8AndWideRoundTrip) {
    struct Case {
        const char* id;
        const char* text;
        size_t units;
    } cases[] = {
        {"empty", "", 0},
        {"ascii", "/tmp/page1.pnm", 14},
        {"two-byte", "/tmp/s\xC3\xA9ite", 10},
        {"surrogate pair", "/tmp/\xF0\x9F\x93\x84", 7},
    };
    for (const Case& c : cases) {
        VantrelFramework::SWideString wide = Qorix::utf8PathToWide(c.text);
        EXPECT_EQ(wide.length(), c.units) << c.id;
        EXPECT_EQ(Qorix::wideTextToUtf8(wide.cString()), c.text) << c.id;
    }
    EXPECT_EQ(Qorix::utf8PathToWide(nullptr).length(), 0u);
    EXPECT_EQ(Qorix::wideTextToUtf8(nullptr), "");
}

} // namespace
