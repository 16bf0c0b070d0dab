#include "framework/prefs/TPreferencesStorage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace VantrelFramework;

namespace {

using Storage = TPreferencesStorage<char, PreferencesStorageTraits<char>>;

class framework_prefs_Storage : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qx_prefs_XXXXXX";
        folder = mkdtemp(pattern);
        path = folder + "/Debug.ini";
        std::ofstream(path) << "[Modules]\nSENTINEL=6844\nZERO=0\nTWO=2\nNEGATIVE=-3\nWORD=on\n";
    }
    void TearDown() override { std::system(("rm -rf '" + folder + "'").c_str()); }
    std::string folder;
    std::string path;
};

struct KeyCase {
    const char* key;
    bool present;
    int32_t value; // the caller's value after the call, which starts at 55
};

TEST_F(framework_prefs_Storage, SentinelRuleTellsAbsentFromZero) {
    const KeyCase cases[] = {
        {"SENTINEL", true, 6844}, {"ZERO", true, 0},     {"TWO", true, 2}, {"NEGATIVE", true, -3},
        {"WORD", true, 0},        {"ABSENT", false, 55}, {"two", true, 2},
    };
    Storage storage(path.c_str());
    EXPECT_TRUE(storage.isOpen());
    for (const KeyCase& c : cases) {
        int32_t value = 55;
        EXPECT_EQ(c.present, storage.getInt("Modules", c.key, &value)) << c.key;
        EXPECT_EQ(c.value, value) << c.key;
    }
    EXPECT_EQ(0u, storage.getLastError());
}

TEST_F(framework_prefs_Storage, ErrorsThroughLastError) {
    int32_t value = 55;
    Storage unnamed(nullptr);
    EXPECT_EQ(0u, unnamed.getLastError());
    EXPECT_EQ(nullptr, unnamed.getFileName());
    EXPECT_FALSE(unnamed.isOpen());
    EXPECT_EQ(13u, unnamed.getLastError());

    Storage empty("");
    EXPECT_FALSE(empty.getInt("Modules", "TWO", &value));
    EXPECT_EQ(13u, empty.getLastError());

    Storage storage(path.c_str());
    EXPECT_STREQ(path.c_str(), storage.getFileName());
    EXPECT_FALSE(storage.getInt(nullptr, "TWO", &value));
    EXPECT_EQ(87u, storage.getLastError());
    EXPECT_FALSE(storage.getInt("Modules", nullptr, &value));
    EXPECT_FALSE(storage.getInt("Modules", "TWO", nullptr));
    EXPECT_EQ(87u, storage.getLastError());
    EXPECT_EQ(55, value);

    // An absent key leaves the last error as it was.
    EXPECT_FALSE(storage.getInt("Modules", "ABSENT", &value));
    EXPECT_EQ(87u, storage.getLastError());
    EXPECT_TRUE(storage.getInt("Modules", "TWO", &value));
    EXPECT_EQ(0u, storage.getLastError());
}

TEST_F(framework_prefs_Storage, MissingFileReadsLikeAnEmptyOne) {
    Storage storage((folder + "/none.ini").c_str());
    EXPECT_TRUE(storage.isOpen());
    int32_t value = 55;
    EXPECT_FALSE(storage.getInt("Modules", "TWO", &value));
    EXPECT_EQ(55, value);
}

TEST_F(framework_prefs_Storage, LongPathsAreKept) {
    std::string deep = folder;
    while (deep.size() < 600) {
        deep += "/" + std::string(80, 'p');
        ASSERT_EQ(0, mkdir(deep.c_str(), 0755));
    }
    std::string file = deep + "/Debug.ini";
    std::ofstream(file) << "[Format]\nShowTime=5\n";
    Storage storage(file.c_str());
    int32_t value = 0;
    EXPECT_TRUE(storage.getInt("Format", "ShowTime", &value));
    EXPECT_EQ(5, value);
}

} // namespace
