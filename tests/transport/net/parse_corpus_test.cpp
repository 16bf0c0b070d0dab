#include <dirent.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "transport/net/SIPAddress.h"

using namespace VantrelFramework;
using namespace VantrelFramework::NetSDK;

namespace {

std::vector<std::pair<std::string, std::string>> corpus(const char* folder) {
    std::vector<std::pair<std::string, std::string>> files;
    DIR* dir = opendir(folder);
    if (dir == nullptr)
        return files;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream file(std::string(folder) + "/" + entry->d_name, std::ios::binary);
        files.emplace_back(entry->d_name, std::string(std::istreambuf_iterator<char>(file),
                                                      std::istreambuf_iterator<char>()));
    }
    closedir(dir);
    return files;
}

} // namespace

// Whatever parses comes back unchanged through its own text form, as the fuzz targets check.
TEST(ParseCorpus, IPv4InputsRoundTrip) {
#ifndef QX_IPV4_FUZZ_CORPUS
    GTEST_SKIP() << "fuzz corpus folder not configured";
#else
    auto files = corpus(QX_IPV4_FUZZ_CORPUS);
    if (files.empty())
        GTEST_SKIP() << "fuzz corpus missing: " << QX_IPV4_FUZZ_CORPUS;
    for (const auto& file : files) {
        for (bool strict : {true, false}) {
            uint8_t bytes[4];
            if (!parseIPv4Text(strict, file.second.c_str(), bytes))
                continue;
            char formatted[16];
            formatIPv4Text(bytes, formatted);
            uint8_t again[4];
            EXPECT_TRUE(parseIPv4Text(true, formatted, again)) << file.first;
            EXPECT_EQ(std::memcmp(bytes, again, 4), 0) << file.first;
        }
    }
#endif
}

TEST(ParseCorpus, IPv6InputsRoundTrip) {
#ifndef QX_IPV6_FUZZ_CORPUS
    GTEST_SKIP() << "fuzz corpus folder not configured";
#else
    auto files = corpus(QX_IPV6_FUZZ_CORPUS);
    if (files.empty())
        GTEST_SKIP() << "fuzz corpus missing: " << QX_IPV6_FUZZ_CORPUS;
    for (const auto& file : files) {
        uint8_t bytes[16];
        if (parseIPv6Text(file.second.c_str(), bytes)) {
            char formatted[46];
            formatIPv6Text(bytes, formatted);
            uint8_t again[16];
            EXPECT_TRUE(parseIPv6Text(formatted, again)) << file.first;
            EXPECT_EQ(std::memcmp(bytes, again, 16), 0) << file.first;
        }
        SIPAddress address;
        if (SIPAddress::parse(SString(file.second.c_str()), address)) {
            SIPAddress again;
            EXPECT_TRUE(SIPAddress::parse(address.toText(true), again)) << file.first;
            EXPECT_TRUE(again == address) << file.first << " " << address.toText(true).cString();
        }
    }
#endif
}
