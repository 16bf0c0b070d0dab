#include <pthread.h>

#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/sync/SSafeCriticalSection.h"
#include "platform/win32/LastError.h"
#include "tests/transport/dm/DmFixture.h"
#include "transport/device/SDevice.h"
#include "transport/dm/SDMDevicePort.h"

namespace VantrelFramework {
namespace Common {
namespace Testing {
namespace {

using FakeDm::Answer;
using Strings = std::vector<std::string>;

const char* const kAcquired = "SUCCESS: SDMDevicePort::open (acquire port with flags 0x20)";
const char* const kOpened =
    "SUCCESS: SDMDevicePort::open (select:4, port:4, PID:04B8, VID:0142, 'Scanner X')";
const char* const kClosed = "SUCCESS: SDMDevicePort::close (port closing)";
const char* const kReleased = "SUCCESS: SDMDevicePort::close (port releasing)";
const char* const kNoModule = "SUCCESS: SDMDevicePort::close (module handle is null)";

class DmPort : public DmFixture {
protected:
    void openDevice(SDevice& device) {
        DM::SDMDeviceInfo info = description();
        ASSERT_EQ(device.open(info), SDeviceResult::SUCCESS);
        clearRecords();
    }
};

TEST_F(DmPort, OpenAcquiresThenOpensWithTheDescriptionsIdentity) {
    struct Row {
        const char* id;
        int32_t select;
        uint32_t platform;
        uint8_t flags;
        int64_t selectPassed;
        const char* acquireLine;
        const char* openLine;
    };
    const Row rows[] = {
        {"chosen on NT", -1, VER_PLATFORM_WIN32_NT, 0x20, 4, kAcquired, kOpened},
        {"chosen elsewhere", -1, VER_PLATFORM_WIN32_WINDOWS, 0x20, 2, kAcquired,
         "SUCCESS: SDMDevicePort::open (select:2, port:4, PID:04B8, VID:0142, 'Scanner X')"},
        {"given", 3, VER_PLATFORM_WIN32_NT, 0x01, 3,
         "SUCCESS: SDMDevicePort::open (acquire port with flags 0x1)",
         "SUCCESS: SDMDevicePort::open (select:3, port:4, PID:04B8, VID:0142, 'Scanner X')"},
        {"zero", 0, VER_PLATFORM_WIN32_WINDOWS, 0xFF, 0,
         "SUCCESS: SDMDevicePort::open (acquire port with flags 0xff)",
         "SUCCESS: SDMDevicePort::open (select:0, port:4, PID:04B8, VID:0142, 'Scanner X')"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        fake->reset();
        log.clear();
        QxSystemVersion::setPlatformId(row.platform);
        DM::SDMDeviceInfo info = description("", row.flags, row.select);
        {
            SDevice device;
            ASSERT_EQ(device.open(info), SDeviceResult::SUCCESS);
            EXPECT_TRUE(device.isOpen());
            EXPECT_EQ(fake->names(), (Strings{"PortAcquire", "DeviceOpen"}));
            EXPECT_EQ(fake->calls[0].args, (std::vector<int64_t>{row.flags}));
            EXPECT_EQ(fake->calls[1].args, (std::vector<int64_t>{row.selectPassed, 4, 0x04B8, 0x0142}));
            EXPECT_EQ(fake->calls[1].text, "Scanner X");
            EXPECT_EQ(dmLines(), (Strings{row.acquireLine, row.openLine}));

            clearRecords();
            EXPECT_TRUE(device.close());
            EXPECT_FALSE(device.isOpen());
            EXPECT_EQ(fake->names(), (Strings{"DeviceClose", "PortRelease"}));
            EXPECT_EQ(fake->calls[0].args, (std::vector<int64_t>{4}));
            EXPECT_EQ(fake->calls[1].args, (std::vector<int64_t>{row.flags}));
            EXPECT_EQ(dmLines(), (Strings{kClosed, kReleased}));
        }
        EXPECT_EQ(fake->calls.size(), 2u) << "nothing more once closed";
    }
}

TEST_F(DmPort, FailedOpenLeavesNothingHeld) {
    struct Row {
        const char* id;
        std::vector<std::pair<std::string, Answer>> script;
        Strings calls;
        Strings lines;
    };
    const std::vector<Row> rows = {
        {"acquisition refused",
         {{"PortAcquire", Answer::fail(5)}},
         {"PortAcquire"},
         {"ERROR: SDMDevicePort::open (can't acquire port with flags 0x20, error 5)"}},
        {"device does not open",
         {{"DeviceOpen", Answer::fail(31)}},
         {"PortAcquire", "DeviceOpen", "PortRelease"},
         {kAcquired,
          "ERROR: SDMDevicePort::open (select:4, port:4, PID:04B8, VID:0142, 'Scanner X'), error 31",
          kReleased}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        fake->reset();
        log.clear();
        for (const auto& step : row.script)
            fake->script(step.first, step.second);
        DM::SDMDeviceInfo info = description();
        SDevice device;
        EXPECT_EQ(device.open(info), SDeviceResult::UNKNOWN);
        EXPECT_FALSE(device.isOpen());
        EXPECT_EQ(fake->names(), row.calls);
        EXPECT_EQ(dmLines(), row.lines);

        // The process-wide flag went with it: the next open goes through.
        EXPECT_EQ(device.open(info), SDeviceResult::SUCCESS);
        EXPECT_TRUE(device.close());
    }
}

TEST_F(DmPort, LibraryThatCannotServeMakesEveryOpenFail) {
    struct Row {
        const char* library;
        const char* loadLine;
        const char* unloaded; // fake variant that must not stay loaded, or null
    };
    const Row rows[] = {
        {"missing.dll", "ERROR: SDMDevicePort::loadDM (can't load 'missing.dll')", nullptr},
        {"vtdevm_noopen.dll",
         "ERROR: SDMDevicePort::loadDM (can't load DM functions from 'vtdevm_noopen.dll')", "vtdevm_noopen"},
        {"vtdevm_norelease.dll",
         "ERROR: SDMDevicePort::loadDM (can't load DM functions from 'vtdevm_norelease.dll')",
         "vtdevm_norelease"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.library);
        log.clear();
        DM::SDMDeviceInfo info = description(row.library);
        SDevice device;
        EXPECT_EQ(device.open(info), SDeviceResult::UNKNOWN);
        Strings lines = dmLines();
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0], row.loadLine);
        EXPECT_EQ(lines[1], "ERROR: SDMDevicePort::open (wrong module handle)");
        for (size_t i = 2; i < lines.size(); ++i)
            EXPECT_EQ(lines[i], kNoModule);
        if (row.unloaded != nullptr) {
            EXPECT_FALSE(fakeDmLoaded(row.unloaded));
        }
        EXPECT_TRUE(fake->calls.empty());
    }
}

TEST_F(DmPort, LibraryNameOfTheDescriptionIsLoaded) {
    // A name with a folder is taken from that folder only; the default name is found beside the
    // host executable.
    const std::string named = std::string(QX_DM_FAKE_DIR) + "/vtdevm.dll";
    for (const std::string& library : {std::string(), named, std::string("vtdevm")}) {
        SCOPED_TRACE(library);
        fake->reset();
        log.clear();
        DM::SDMDeviceInfo info = description(library.c_str());
        SDevice device;
        EXPECT_EQ(device.open(info), SDeviceResult::SUCCESS);
        EXPECT_EQ(fake->names(), (Strings{"PortAcquire", "DeviceOpen"}));
        EXPECT_TRUE(device.close());
    }
}

TEST_F(DmPort, OnlyOnePortOfTheProcessHoldsTheLibrary) {
    DM::SDMDeviceInfo info = description();
    SDevice first;
    SDevice second;
    ASSERT_EQ(first.open(info), SDeviceResult::SUCCESS);
    clearRecords();
    EXPECT_EQ(second.open(info), SDeviceResult::MISUSE);
    EXPECT_EQ(dmLines(), (Strings{"ERROR: SDMDevicePort::open (port already used)"}));
    EXPECT_TRUE(fake->calls.empty()) << "the holder is left alone";
    EXPECT_TRUE(first.isOpen());

    EXPECT_TRUE(first.close());
    EXPECT_EQ(second.open(info), SDeviceResult::SUCCESS);
    EXPECT_TRUE(second.close());
}

TEST_F(DmPort, FailedCloseKeepsThePortHeldUntilAClosePasses) {
    struct Row {
        const char* id;
        const char* entry;
        const char* errorLine;
        Strings firstCloseLines;
    };
    const Row rows[] = {
        {"closing",
         "DeviceClose",
         "ERROR: SDMDevicePort::close (port closing error 21)",
         {"ERROR: SDMDevicePort::close (port closing error 21)", kReleased}},
        {"releasing",
         "PortRelease",
         "ERROR: SDMDevicePort::close (port releasing error 21)",
         {kClosed, "ERROR: SDMDevicePort::close (port releasing error 21)"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        fake->reset();
        DM::SDMDeviceInfo info = description();
        ISDevicePort* port = info.createPort();
        ISDevicePort* other = info.createPort();
        ASSERT_NE(port, nullptr);
        ASSERT_NE(other, nullptr);
        ASSERT_EQ(port->open(), SPortResult::SUCCESS);
        clearRecords();
        fake->script(row.entry, Answer::fail(21));
        EXPECT_FALSE(port->close());
        EXPECT_EQ(dmLines(), row.firstCloseLines);
        EXPECT_EQ(other->open(), SPortResult::MISUSE);

        EXPECT_TRUE(port->close());
        EXPECT_EQ(other->open(), SPortResult::SUCCESS);
        EXPECT_TRUE(other->release());
        EXPECT_TRUE(port->release());
    }
}

TEST_F(DmPort, PortThatAcquiredKeepsItsClaimAcrossOpens) {
    DM::SDMDeviceInfo info = description();
    ISDevicePort* port = info.createPort();
    ISDevicePort* other = info.createPort();
    ASSERT_NE(port, nullptr);
    ASSERT_NE(other, nullptr);
    fake->script("DeviceOpen", Answer::fail(31));
    EXPECT_EQ(port->open(), SPortResult::UNKNOWN);
    EXPECT_FALSE(port->isOpen());
    EXPECT_EQ(other->open(), SPortResult::MISUSE) << "acquired is held";

    fake->calls.clear();
    EXPECT_EQ(port->open(), SPortResult::SUCCESS);
    EXPECT_EQ(fake->names(), (Strings{"DeviceOpen"})) << "acquired once";
    EXPECT_TRUE(port->release());
    EXPECT_EQ(other->open(), SPortResult::SUCCESS);
    EXPECT_TRUE(other->release());
}

TEST_F(DmPort, ReleaseDeletesThePortThroughItsOwnCopy) {
    DM::SDMDeviceInfo* info = new DM::SDMDeviceInfo(description());
    ISDevicePort* port = new DM::SDMDevicePort(*info);
    delete info;
    ASSERT_EQ(port->open(), SPortResult::SUCCESS);
    fake->calls.clear();
    EXPECT_TRUE(port->release());
    EXPECT_EQ(fake->names(), (Strings{"DeviceClose", "PortRelease"}));
}

TEST_F(DmPort, TransfersTellTheLibraryOnlyOfChangedTimeLimits) {
    SDevice device;
    openDevice(device);
    const uint8_t request[4] = {1, 2, 3, 4};
    uint8_t reply[255];
    uint32_t received = 0;
    fake->script("DeviceRead", Answer::deliver(std::vector<uint8_t>(255, 0xAB)));
    ASSERT_EQ(device.execute(request, reply, 4, 255, received, false), SDeviceResult::SUCCESS);
    EXPECT_EQ(received, 255u);
    EXPECT_EQ(fake->names(), (Strings{"SetDeviceTimeout", "DeviceWrite", "DeviceRead"}));
    EXPECT_EQ(fake->calls[0].args, (std::vector<int64_t>{5000}));
    EXPECT_EQ(fake->calls[1].data, (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(fake->calls[2].args, (std::vector<int64_t>{1024})) << "a whole packet";
    Strings lines = dmLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "SDMDevicePort::write buffer: 4 bytes: 01 02 03 04...");
    EXPECT_EQ(lines[1], "SUCCESS: SDMDevicePort::write");
    std::string dump = "SDMDevicePort::read buffer: 1024 bytes:";
    for (int i = 0; i < 200; ++i)
        dump += " ab";
    EXPECT_EQ(lines[2], dump + "......") << "the dump's own cut, then the line's";
    EXPECT_EQ(lines[3], "SUCCESS: SDMDevicePort::read");

    // The size-based limit of a 200-byte read chunk differs; then each direction changes it.
    clearRecords();
    ASSERT_TRUE(device.setReadTimeout(0));
    for (int round = 0; round < 2; ++round) {
        fake->script("DeviceRead", Answer::deliver(std::vector<uint8_t>(200, 1)));
        ASSERT_EQ(device.execute(request, reply, 4, 200, received, false), SDeviceResult::SUCCESS);
    }
    EXPECT_EQ(fake->names(), (Strings{"DeviceWrite", "SetDeviceTimeout", "DeviceRead", "SetDeviceTimeout",
                                      "DeviceWrite", "SetDeviceTimeout", "DeviceRead"}));
    EXPECT_EQ(fake->calls[1].args, (std::vector<int64_t>{5004}));
    EXPECT_EQ(fake->calls[3].args, (std::vector<int64_t>{5000}));
    EXPECT_EQ(fake->calls[5].args, (std::vector<int64_t>{5004}));
    EXPECT_TRUE(device.close());
}

TEST_F(DmPort, EveryLibraryFailureBreaksTheDevice) {
    struct Row {
        const char* id;
        const char* entry;
        Answer answer;
        const char* errorLine;
    };
    const Row rows[] = {
        {"write refused", "DeviceWrite", Answer::fail(1167), "ERROR: SDMDevicePort::write (error 1167)"},
        {"write took nothing", "DeviceWrite",
         [] {
             Answer a = Answer::reporting(0);
             a.error = 99;
             return a;
         }(),
         "ERROR: SDMDevicePort::write (error 99)"},
        {"write took more than offered", "DeviceWrite", Answer::reporting(11),
         "ERROR: SDMDevicePort::write (error 0)"},
        {"read refused", "DeviceRead", Answer::fail(1460), "ERROR: SDMDevicePort::read (error 1460)"},
        {"read brought nothing", "DeviceRead", Answer::reporting(0), "ERROR: SDMDevicePort::read (error 0)"},
        {"read claims more than the packet", "DeviceRead", Answer::reporting(1025),
         "ERROR: SDMDevicePort::read (error 0)"},
        {"refused with a count", "DeviceRead", Answer::reporting(1024, 0),
         "ERROR: SDMDevicePort::read (error 0)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        fake->reset();
        SDevice device;
        openDevice(device);
        SetLastError(0);
        fake->script(row.entry, row.answer);
        const uint8_t request[10] = {};
        uint8_t reply[255];
        uint32_t received = 7;
        EXPECT_EQ(device.execute(request, reply, 10, 255, received, true), SDeviceResult::IO_ERROR);
        EXPECT_EQ(received, 0u);
        Strings lines = dmLines();
        bool found = false;
        for (const std::string& line : lines)
            found = found || line == row.errorLine;
        EXPECT_TRUE(found) << row.errorLine;
        Strings names = fake->names();
        ASSERT_GE(names.size(), 2u);
        EXPECT_EQ(Strings(names.end() - 2, names.end()), (Strings{"DeviceClose", "PortRelease"}))
            << "closed and released at once, never retried";
        EXPECT_EQ(fake->callsOf(row.entry).size(), 1u);

        clearRecords();
        EXPECT_TRUE(device.isOpen());
        EXPECT_EQ(device.execute(request, reply, 10, 255, received, true), SDeviceResult::IO_ERROR);
        EXPECT_TRUE(fake->calls.empty()) << "broken: no library call";
        EXPECT_TRUE(device.close());
    }
}

TEST_F(DmPort, PortOnItsOwn) {
    DM::SDMDeviceInfo info = description();
    DM::SDMDevicePort port(info);
    const uint8_t data[2] = {1, 2};
    uint8_t buffer[3] = {};
    uint32_t count = 9;

    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.write(data, 2, count, 100), SPortResult::MISUSE);
    EXPECT_EQ(port.read(buffer, 3, count, 100), SPortResult::MISUSE);
    EXPECT_EQ(dmLines(), (Strings{"SDMDevicePort::write buffer: 2 bytes: 01 02...",
                                  "ERROR: SDMDevicePort::write (is not opened)",
                                  "ERROR: SDMDevicePort::read (is not opened)"}));
    EXPECT_TRUE(fake->calls.empty());

    ASSERT_EQ(port.open(), SPortResult::SUCCESS);
    log.clear();
    EXPECT_EQ(port.open(), SPortResult::SUCCESS);
    EXPECT_EQ(dmLines(), (Strings{"SUCCESS: SDMDevicePort::open (is already opened)"}));

    // A limit of 0 is the cached value a fresh port starts with: the library is not told.
    clearRecords();
    EXPECT_EQ(port.write(data, 0, count, 0), SPortResult::SUCCESS);
    EXPECT_EQ(count, 0u);
    fake->script("DeviceRead", Answer::deliver({0x0a, 0x0b, 0x0c}));
    EXPECT_EQ(port.read(buffer, 3, count, 0), SPortResult::SUCCESS);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(buffer[2], 0x0c);
    EXPECT_EQ(fake->names(), (Strings{"DeviceWrite", "DeviceRead"}));
    EXPECT_EQ(dmLines(),
              (Strings{"SDMDevicePort::write buffer: 0 bytes:...", "SUCCESS: SDMDevicePort::write",
                       "SDMDevicePort::read buffer: 3 bytes: 0a 0b 0c...", "SUCCESS: SDMDevicePort::read"}));

    log.clear();
    uint32_t transferred = 5;
    EXPECT_EQ(port.requestOnEndpointZero(0xC0, 1, 0, 0, buffer, 3, transferred, 100),
              SPortResult::NOT_SUPPORTED);
    EXPECT_EQ(dmLines(), (Strings{"NOT SUPPORTED: SDMDevicePort::requestOnEndpointZero"}));
    EXPECT_TRUE(port.flush());
    uint8_t ipv4[4];
    uint8_t ipv6[16];
    SString text;
    EXPECT_FALSE(port.getLocalIpAddress(ipv4));
    EXPECT_FALSE(port.getLocalIpAddress(ipv6));
    EXPECT_FALSE(port.getLocalIpAddress(text));
    EXPECT_TRUE(port.close());
}

TEST_F(DmPort, PortLockIsHeldAroundOpenAndCloseCallsOnly) {
    std::map<std::string, bool> expected = {
        {"PortAcquire", true}, {"DeviceOpen", true},        {"DeviceClose", true},  {"PortRelease", true},
        {"DeviceRead", false}, {"SetDeviceTimeout", false}, {"DeviceWrite", false},
    };
    std::map<std::string, int> seen;
    fake->onCall = [&](const std::string& name) {
        // The section is recursive for its holder, so another thread asks.
        bool held = std::async(std::launch::async, [] {
                        pthread_mutex_t* mutex = &dmPortLock.native()->mutex;
                        if (pthread_mutex_trylock(mutex) != 0)
                            return true;
                        pthread_mutex_unlock(mutex);
                        return false;
                    }).get();
        EXPECT_EQ(held, expected.at(name)) << name;
        ++seen[name];
    };
    DM::SDMDeviceInfo info = description();
    SDevice device;
    ASSERT_EQ(device.open(info), SDeviceResult::SUCCESS);
    const uint8_t request[4] = {1, 2, 3, 4};
    uint8_t reply[4];
    uint32_t received = 0;
    EXPECT_EQ(device.execute(request, reply, 4, 4, received, false), SDeviceResult::SUCCESS);
    EXPECT_TRUE(device.close());
    EXPECT_EQ(seen.size(), expected.size());
}

// Without a test handle on it, the port's own load is the only one: unloading really unloads.
TEST(DmPortLibrary, PortUnloadsTheLibraryWhenDeleted) {
    setenv("QX_HOST_EXE", (std::string(QX_DM_FAKE_DIR) + "/host").c_str(), 1);
    ASSERT_FALSE(fakeDmLoaded("vtdevm"));
    DM::SDMDeviceInfo info(1, 2, "m", 4, SString(), 0x20);
    ISDevicePort* port = info.createPort();
    ASSERT_NE(port, nullptr);
    EXPECT_TRUE(fakeDmLoaded("vtdevm"));
    ASSERT_EQ(port->open(), SPortResult::SUCCESS);
    EXPECT_TRUE(port->release());
    EXPECT_FALSE(fakeDmLoaded("vtdevm"));
}

} // namespace
} // namespace Testing
} // namespace Common
} // namespace VantrelFramework
