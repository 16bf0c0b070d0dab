// End to end with a device that asks for the key exchange: the simulator does its side with
// OpenSSL, so the pages arriving intact check the plug-in's key exchange and decryption against
// an independent implementation.
#include "support/ScanCase.h"

#include <gtest/gtest.h>

#include <cstdlib>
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

class SecureScan : public ScanCase {
protected:
    // The simulator with its security on; fault names one of its security faults or is empty.
    void startSecureSim(std::vector<std::string> args, const char* fault = "") {
        args.push_back("--inquiry-flags");
        args.push_back("1");
        if (*fault)
            setenv("QORIX_SIM_SECURITY_FAULT", fault, 1);
        startSim(args);
        unsetenv("QORIX_SIM_SECURITY_FAULT");
    }
};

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
    startSecureSim({"--block", "1000", "--page", "file:" + in1, "--page", "file:" + in2});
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

struct FaultRow {
    const char* id;
    const char* fault;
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
    startSecureSim({"--block", "100", "--page", "file:" + in}, row.fault);
    writeNetworkSettings();
    ProcessResult r = runHost(row.script);

    EXPECT_EQ(r.exitCode, 0) << row.id;
    EXPECT_EQ(splitLines(r.out), row.out) << row.id;
    EXPECT_EQ(splitLines(r.err), Lines({"Error:##err_vf_security_error##"})) << row.id;
    EXPECT_FALSE(fileExists(dir_.file("out"))) << row.id << ": a failed page leaves no file";
    Lines log = stopSim();
    EXPECT_EQ(countOf(log, "KEY_EXCHANGE"), 1u) << row.id;
}

const FaultRow kFaultRows[] = {
    {"bad_key_image",
     "bad-key-image",
     "local dsm = qorix.OpenDSM()\nR(qorix.OpenSource(dsm, 1))\nqorix.CloseDSM(dsm)\n",
     {kRegistered, "CB OpenDSM:OK", "CB OpenSource:FAIL", "R false", "CB CloseDSM:OK"}},
    {"bad_padding",
     "bad-padding",
     "local dsm = qorix.OpenDSM()\nR(qorix.OpenSource(dsm, 1))\nR(qorix.GetImageFile(dsm, DIR .. \"/out\"))\n"
     "qorix.CloseDSM(dsm)\n",
     // The crypto layer's own diagnostic goes to the standard output.
     {kRegistered, "CB OpenDSM:OK", "CB OpenSource:OK", "R true", "CB GetImageFile:%0",
      "QUANDRIL AES Decrypt Final fail!! check error code[-3003]", "CB GetImageFile:%100",
      "CB GetImageFile:FAIL", "R false", "CB CloseDSM:OK"}},
};

INSTANTIATE_TEST_SUITE_P(Rows, SecurityFault, ::testing::ValuesIn(kFaultRows),
                         [](const ::testing::TestParamInfo<FaultRow>& info) { return info.param.id; });

} // namespace
