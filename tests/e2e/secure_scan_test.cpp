// End to end with a device that asks for the key exchange: the simulator does its side with
// OpenSSL, so the pages arriving intact check the plug-in's key exchange and decryption against
// an independent implementation.
#include "tests/e2e/support/ScanCase.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace QorixE2e;

namespace {

using Lines = std::vector<std::string>;

const char* kRegistered = "registered - QORIX plug-in";

const char* kScanAll = R"(
local dsm = qorix.OpenDSM()
R(qorix.OpenSource(dsm, 1))
local n = 0
repeat
    n = n + 1
    R(qorix.GetImageFile(dsm, DIR .. "/out-" .. n))
until not qorix.QueryNextFile(dsm)
R(qorix.CloseSource(dsm))
qorix.CloseDSM(dsm)
)";

class SecureScan : public ScanCase {};

size_t countOf(const Lines& lines, const std::string& line) {
    size_t n = 0;
    for (const std::string& l : lines)
        n += l == line;
    return n;
}

TEST_F(SecureScan, TwoPagesArriveAsTheSimulatorsPlainPages) {
    // Page 1: two whole blocks of 1000 bytes and a short one; page 2: one block of whole units.
    std::string in1 = makePage("in-1", 2999, 11);
    std::string in2 = makePage("in-2", 992, 12);
    startSim({"--secure", "--block", "1000", "--page", "file:" + in1, "--page", "file:" + in2});
    writeNetworkSettings();
    ProcessResult r = runHost(kScanAll);

    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    Lines out = splitLines(r.out);
    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ(Lines(out.begin(), out.begin() + 4),
              Lines({kRegistered, "CB OpenDSM:OK", "CB OpenSource:OK", "R true"}));
    EXPECT_EQ(out.back(), "CB CloseDSM:OK");
    EXPECT_EQ(countOf(out, "CB GetImageFile:OK"), 2u);
    EXPECT_EQ(readFile(dir_.file("out-1")), readFile(in1));
    EXPECT_EQ(readFile(dir_.file("out-2")), readFile(in2));

    Lines log = stopSim();
    ASSERT_GE(log.size(), 3u);
    // One well-formed exchange right after the inquiry, before any Read.
    EXPECT_EQ(Lines(log.begin(), log.begin() + 3), Lines({"CONNECT", "INQUIRY", "KEY_EXCHANGE"}));
    EXPECT_EQ(countOf(log, "KEY_EXCHANGE"), 1u);
    EXPECT_EQ(countOf(log, "READ_IMAGE"), 4u);
}

TEST_F(SecureScan, GeneratedPagesArriveAsTheirPlainScan) {
    // Many blocks, encrypted ahead of the flow on the simulator's side, across the pages' ends.
    const std::vector<std::string> pages = {"--block", "5000",        "--page", "pattern:123457",
                                            "--page",  "chart:50x40", "--page", "pattern:5000"};
    std::vector<std::string> plain;
    for (bool secure : {false, true}) {
        std::remove(dir_.file("sim.ready").c_str());
        std::vector<std::string> args = pages;
        if (secure)
            args.push_back("--secure");
        startSim(args);
        writeNetworkSettings();
        ProcessResult r = runHost(kScanAll);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "") << secure;
        Lines log = stopSim();
        EXPECT_EQ(countOf(log, "KEY_EXCHANGE"), secure ? 1u : 0u);
        EXPECT_EQ(countOf(log, "READ_IMAGE"), 25u + 2u + 1u);
        for (int n = 1; n <= 3; ++n) {
            std::string out = readFile(dir_.file("out-" + std::to_string(n)));
            if (!secure)
                plain.push_back(out);
            else
                EXPECT_EQ(out, plain[n - 1]) << "page " << n;
        }
    }
    ASSERT_EQ(plain.size(), 3u);
    EXPECT_EQ(plain[0].size(), 123457u);
    EXPECT_EQ(plain[1].compare(0, 9, "P6\n50 40\n"), 0);
    EXPECT_EQ(plain[2].size(), 5000u);
}

struct FaultRow {
    const char* id;
    // How the simulator is told to be secure and faulty: options, or a scenario file's lines.
    std::vector<std::string> simArgs;
    const char* scenario;
    const char* script;
    Lines out;
};

void PrintTo(const FaultRow& row, std::ostream* os) {
    *os << row.id;
}

class SecurityFault : public SecureScan, public ::testing::WithParamInterface<FaultRow> {};

TEST_P(SecurityFault, GivesTheSecurityErrorKey) {
    const FaultRow& row = GetParam();
    std::string in = makePage("in-1", 300, 5);
    std::vector<std::string> args = {"--block", "100", "--page", "file:" + in};
    args.insert(args.end(), row.simArgs.begin(), row.simArgs.end());
    if (*row.scenario) {
        ASSERT_TRUE(writeFile(dir_.file("scenario"), row.scenario)) << row.id;
        args.insert(args.end(), {"--scenario", dir_.file("scenario")});
    }
    startSim(args);
    writeNetworkSettings();
    ProcessResult r = runHost(row.script);

    EXPECT_EQ(r.exitCode, 0) << row.id;
    EXPECT_EQ(splitLines(r.out), row.out) << row.id;
    EXPECT_EQ(splitLines(r.err), Lines({"Error:##err_vf_security_error##"})) << row.id;
    EXPECT_FALSE(fileExists(dir_.file("out"))) << row.id << ": a failed page leaves no file";
    Lines log = stopSim();
    EXPECT_EQ(countOf(log, "KEY_EXCHANGE"), 1u) << row.id;
}

const char* kOpenOnly = "local dsm = qorix.OpenDSM()\nR(qorix.OpenSource(dsm, 1))\nqorix.CloseDSM(dsm)\n";
const char* kOnePage =
    "local dsm = qorix.OpenDSM()\nR(qorix.OpenSource(dsm, 1))\nR(qorix.GetImageFile(dsm, DIR .. \"/out\"))\n"
    "qorix.CloseDSM(dsm)\n";
const Lines kOpenRefused = {kRegistered, "CB OpenDSM:OK", "CB OpenSource:FAIL", "R false", "CB CloseDSM:OK"};
// The crypto layer's own diagnostic goes to the standard output.
const Lines kPageRefused = {kRegistered,
                            "CB OpenDSM:OK",
                            "CB OpenSource:OK",
                            "R true",
                            "CB GetImageFile:%0",
                            "QUANDRIL AES Decrypt Final fail!! check error code[-3003]",
                            "CB GetImageFile:%100",
                            "CB GetImageFile:FAIL",
                            "R false",
                            "CB CloseDSM:OK"};

const FaultRow kFaultRows[] = {
    {"bad_key_image", {"--secure", "--fault", "key bad-key-image"}, "", kOpenOnly, kOpenRefused},
    {"bad_padding", {"--inquiry-flags", "1", "--fault", "image bad-padding"}, "", kOnePage, kPageRefused},
    {"bad_padding_from_a_scenario", {}, "secure\nfault image:1 bad-padding\n", kOnePage, kPageRefused},
};

INSTANTIATE_TEST_SUITE_P(Rows, SecurityFault, ::testing::ValuesIn(kFaultRows),
                         [](const ::testing::TestParamInfo<FaultRow>& info) { return info.param.id; });

} // namespace
