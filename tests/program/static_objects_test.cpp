#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

TEST(StaticObjectsTest, BuiltInOrderAtLoadAndDestroyedInReverseAtUnload) {
    char path[] = "/tmp/qx_static_trace_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    setenv("QX_STATIC_TRACE_FILE", path, 1);

    void* library = dlopen(QX_STATIC_OBJECTS_LIB, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto touchFirstUse = reinterpret_cast<void (*)()>(dlsym(library, "qxTouchFirstUse"));
    auto frequency = reinterpret_cast<double (*)()>(dlsym(library, "qxClockFrequency"));
    ASSERT_NE(touchFirstUse, nullptr);
    ASSERT_NE(frequency, nullptr);
    EXPECT_GT(frequency(), 0.0) << "the counter frequency is taken at load";
    std::vector<std::string> loaded = readLines(path);
    touchFirstUse();
    ASSERT_EQ(dlclose(library), 0);
    std::vector<std::string> all = readLines(path);
    unsetenv("QX_STATIC_TRACE_FILE");
    std::remove(path);

    // Each line is written right after (and removed right before) the object it names, with
    // the module counters at that moment.
    const std::vector<std::string> atLoad = {
        "+clockFrequency trisk=0 net=0 usb=0",  "+STriskModule trisk=1 net=0 usb=0",
        "+triskMappings trisk=1 net=0 usb=0",   "+SNetModule trisk=1 net=1 usb=0",
        "+SUSBModule trisk=1 net=1 usb=1",      "+unenteredLock trisk=1 net=1 usb=1",
        "+logRegistryLock trisk=1 net=1 usb=1", "+dmPortLock trisk=1 net=1 usb=1",
        "+emptyUSBRecords trisk=1 net=1 usb=1", "+SmCallback trisk=1 net=1 usb=1",
    };
    EXPECT_EQ(loaded, atLoad);
    const std::vector<std::string> expected = {
        "+clockFrequency trisk=0 net=0 usb=0",
        "+STriskModule trisk=1 net=0 usb=0",
        "+triskMappings trisk=1 net=0 usb=0",
        "+SNetModule trisk=1 net=1 usb=0",
        "+SUSBModule trisk=1 net=1 usb=1",
        "+unenteredLock trisk=1 net=1 usb=1",
        "+logRegistryLock trisk=1 net=1 usb=1",
        "+dmPortLock trisk=1 net=1 usb=1",
        "+emptyUSBRecords trisk=1 net=1 usb=1",
        "+SmCallback trisk=1 net=1 usb=1",
        "+firstUse trisk=1 net=1 usb=1",
        // What was built on first use goes first, while the locks and modules still exist.
        "-firstUse trisk=1 net=1 usb=1",
        "-SmCallback trisk=1 net=1 usb=1",
        "-emptyUSBRecords trisk=1 net=1 usb=1",
        "-dmPortLock trisk=1 net=1 usb=1",
        "-logRegistryLock trisk=1 net=1 usb=1",
        "-unenteredLock trisk=1 net=1 usb=1",
        "-SUSBModule trisk=1 net=1 usb=1",
        // The USB layer stopped before the network layer, and the crypto layer stops last.
        "-SNetModule trisk=1 net=1 usb=0",
        "-triskMappings trisk=1 net=0 usb=0",
        "-STriskModule trisk=1 net=0 usb=0",
        "-clockFrequency trisk=0 net=0 usb=0",
    };
    EXPECT_EQ(all, expected);
}
