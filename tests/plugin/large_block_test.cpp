#include "platform/clock/Clock.h"
#include "plugin/datamngr/CVFDataMngr.h"
#include "tests/plugin/support/PluginTestSupport.h"
#include "tests/qorix/support/ModelPort.h"
#include "tests/qorix/support/RefusingAllocator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <unistd.h>

namespace {

using Qorix::CVFDataMngr;
using QorixSim::ModelFault;

TEST(LargeBlock, ABlockTooLargeToHoldFailsThePageAsAnUnknownError) {
    // Read 1 announces the first block, Read 2 the second: first at its start, then mid-page.
    for (uint32_t read : {1u, 2u}) {
        QxClock::setVirtualClock(true);
        auto script = std::make_shared<VantrelFramework::Common::Testing::FakePortScript>();
        VantrelFramework::Common::Testing::FakeDeviceInfo info(script);
        QorixSim::QorixDeviceModel model;
        VantrelFramework::QORIXSDK::Testing::ModelPort port(*script, model);
        model.pages = {{std::vector<uint8_t>(16, 1), std::vector<uint8_t>(16, 2)}};
        model.faults = {ModelFault::setBlockSize(read, 100000000)};
        QorixPluginTesting::ScriptState lua;
        CVFDataMngr::resetProgressThrottle();
        CVFDataMngr::create();
        CVFDataMngr* manager = CVFDataMngr::getInstance();
        std::string folder = QorixPluginTesting::makeTemporaryFolder();
        std::string path = folder + "/p.bin";
        int result = 0;
        std::string err = QorixPluginTesting::captureStderr([&] {
            ASSERT_TRUE(manager->openSource(info, 0, 0));
            result = manager->getImageFile(lua.state(), path, "GetImageFile");
        });
        EXPECT_EQ(result, -1) << read;
        EXPECT_EQ(err, "Error:##err_vf_unknown_error##\n") << read;
        EXPECT_FALSE(QorixPluginTesting::fileExists(path)) << read;
        EXPECT_EQ(lua.texts().back(), "GetImageFile:%100") << read;
        CVFDataMngr::destroy();
        rmdir(folder.c_str());
        QxClock::setVirtualClock(false);
    }
}

} // namespace
