#include "framework/log/SLogCapture.h"
#include "framework/log/SLogger.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace VantrelFramework;

namespace {

// Without a Debug.ini every channel is silent; a capture still sees its lines.
TEST(framework_log_Capture, SeesEveryLineOfSilentChannels) {
    char pattern[] = "/tmp/qx_logcapture_XXXXXX";
    std::string folder = mkdtemp(pattern);
    setenv("QX_HOST_EXE", (folder + "/host").c_str(), 1);
    unsetenv("QX_DEBUG_CONSOLE");

    SLogger* net = getLogger("VF_CMN_NET");
    SLogger* usb = getLogger("VF_CMN_USB");
    EXPECT_EQ(0, net->settings.mask);
    EXPECT_FALSE(net->isActive());
    EXPECT_FALSE(logPrint(net, "before"));
    {
        SLogCapture capture;
        EXPECT_TRUE(net->isActive());
        EXPECT_TRUE(logPrint(net, "sent %u bytes", 12u));
        EXPECT_TRUE(logPrint(usb, "%ts", "usb line"));
        EXPECT_TRUE(logPrintRaw(net, "raw\ntext"));
        std::vector<SLogCapture::Line> lines = capture.lines();
        ASSERT_EQ(3u, lines.size());
        EXPECT_EQ("VF_CMN_NET", lines[0].channel);
        EXPECT_EQ("sent 12 bytes\r\n", lines[0].text);
        EXPECT_EQ(std::vector<std::string>{"usb line\r\n"}, capture.texts("VF_CMN_USB"));
        EXPECT_TRUE(capture.contains("VF_CMN_NET", "raw\r\ntext"));
        EXPECT_FALSE(capture.contains("VF_CMN_USB", "sent"));
        capture.clear();
        EXPECT_TRUE(capture.texts().empty());
    }
    EXPECT_FALSE(net->isActive());
    EXPECT_FALSE(logPrint(net, "after"));
    // Nothing reached the shared file.
    EXPECT_EQ(0, std::system(("test ! -s '" + folder + "/VFTest.log'").c_str()));
    unsetenv("QX_HOST_EXE");
    std::system(("rm -rf '" + folder + "'").c_str());
}

} // namespace
