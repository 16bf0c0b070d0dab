// End to end: the host runs Lua scripts with the plug-in against the simulated scanner; the
// CallBack texts, the standard-error lines, the request log and the page files are compared
// exactly.
#include "tests/e2e/support/ScanCase.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <csignal>
#include <ostream>
#include <thread>
#include <string>
#include <vector>

using namespace QorixE2e;

namespace {

using Lines = std::vector<std::string>;

const char* kRegistered = "registered - QORIX plug-in";

Lines concat(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Every page of the scan into out-1, out-2 ... in DIR.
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

// The request log of a clean scan of pages with these block counts.
Lines cleanScanLog(const std::vector<int>& blocks) {
    Lines log = {"CONNECT", "INQUIRY"};
    for (int n : blocks) {
        log.push_back("READ cancel=0");
        for (int i = 0; i < n; ++i) {
            log.push_back("READ_IMAGE");
            log.push_back("READ cancel=0");
        }
    }
    log.push_back("READ cancel=0");
    log.push_back("DISCONNECT");
    return log;
}

size_t countOf(const Lines& lines, const std::string& line) {
    size_t n = 0;
    for (const std::string& l : lines)
        n += l == line;
    return n;
}

// --- A clean scan of two pages ------------------------------------------------------------

struct TwoPageRow {
    const char* id;
    size_t block;
    size_t page1;
    size_t page2;
    int blocks1;
    int blocks2;
};

void PrintTo(const TwoPageRow& row, std::ostream* os) {
    *os << row.id;
}

class TwoPageScan : public ScanCase, public ::testing::WithParamInterface<TwoPageRow> {};

TEST_P(TwoPageScan, FilesEqualThePagesAndProgressFollowsTheBlocks) {
    const TwoPageRow& row = GetParam();
    std::string in1 = makePage("in-1", row.page1, 1);
    std::string in2 = makePage("in-2", row.page2, 2);
    startSim({"--block", std::to_string(row.block), "--page", "file:" + in1, "--page", "file:" + in2});
    writeNetworkSettings();
    ProcessResult r = runHost(kScanAll);

    int last = -1;
    Lines expected = concat({{kRegistered, "CB OpenDSM:OK", "CB OpenSource:OK", "R true"},
                             progressTexts(row.blocks1, last),
                             {"CB GetImageFile:OK", "R true", "CB QueryNextFile:OK"},
                             progressTexts(row.blocks2, last),
                             {"CB GetImageFile:OK", "R true", "CB QueryNextFile:FALSE", "CB CloseSource:OK",
                              "R true", "CB CloseDSM:OK"}});
    EXPECT_EQ(r.exitCode, 0) << row.id;
    EXPECT_EQ(splitLines(r.out), expected) << row.id;
    EXPECT_EQ(r.err, "") << row.id;
    EXPECT_EQ(readFile(dir_.file("out-1")), readFile(in1)) << row.id;
    EXPECT_EQ(readFile(dir_.file("out-2")), readFile(in2)) << row.id;
    EXPECT_EQ(stopSim(), cleanScanLog({row.blocks1, row.blocks2})) << row.id;
}

const TwoPageRow kTwoPageRows[] = {
    {"one_then_two_blocks", 4096, 4096, 6000, 1, 2},
    {"hundred_fifty_then_one_block", 512, 150 * 512, 1, 150, 1},
    {"short_last_block", 1000, 2999, 1000, 3, 1},
};

INSTANTIATE_TEST_SUITE_P(Rows, TwoPageScan, ::testing::ValuesIn(kTwoPageRows),
                         [](const ::testing::TestParamInfo<TwoPageRow>& info) { return info.param.id; });

// --- Host cancel from CallBack ------------------------------------------------------------

class HostCancel : public ScanCase {};

TEST_F(HostCancel, SetDuringBlockThreeKeepsThreeBlocksAndSendsOneCancelRead) {
    std::string in = makePage("in-1", 5 * 100, 7);
    startSim({"--block", "100", "--page", "file:" + in});
    writeNetworkSettings();
    // The event set after block 2's report is seen by block 3's.
    ProcessResult r = runHost(R"(
local inner = CallBack
function CallBack(text)
    inner(text)
    if text == "GetImageFile:%66" then R(host.cancel()) end
end
local dsm = qorix.OpenDSM()
R(qorix.OpenSource(dsm, 1))
R(qorix.GetImageFile(dsm, DIR .. "/out-1"))
R(qorix.QueryNextFile(dsm))
R(qorix.GetImageFile(dsm, DIR .. "/out-2"))
R(qorix.CloseSource(dsm))
qorix.CloseDSM(dsm)
)");
    Lines expected = {kRegistered,
                      "CB OpenDSM:OK",
                      "CB OpenSource:OK",
                      "R true",
                      "CB GetImageFile:%0",
                      "CB GetImageFile:%50",
                      "CB GetImageFile:%66",
                      "R true",
                      "CB GetImageFile:%100",
                      "CB GetImageFile:FALSE",
                      "R false",
                      "CB QueryNextFile:FALSE",
                      "R false",
                      "CB GetImageFile:%0",
                      "CB GetImageFile:%100",
                      "CB GetImageFile:FAIL",
                      "R false",
                      "CB CloseSource:OK",
                      "R true",
                      "CB CloseDSM:OK"};
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(splitLines(r.out), expected);
    EXPECT_EQ(splitLines(r.err), Lines({"Error:##err_vf_unknown_error##", "Error:##err_vf_unknown_error##"}));
    EXPECT_EQ(readFile(dir_.file("out-1")), readFile(in).substr(0, 300));
    EXPECT_FALSE(fileExists(dir_.file("out-2")));
    Lines log = stopSim();
    EXPECT_EQ(countOf(log, "READ cancel=1"), 1u);
    EXPECT_EQ(countOf(log, "READ_IMAGE"), 3u);
}

TEST_F(HostCancel, CtrlCSetsTheEventAndStopsThePage) {
    std::string in = makePage("in-1", 5 * 100, 9);
    // Block 3 is held back so that the host's watcher has time to set the event before it lands.
    startSim({"--block", "100", "--page", "file:" + in, "--fault", "image:3 delay 1500"});
    writeNetworkSettings();
    // The texts are flushed as they come, so the test sees when block 2 is in; the page then
    // waits until the interrupt has been sent, however slowly the test gets to send it.
    pid_t host = startHost(R"(
local inner = CallBack
function CallBack(text)
    inner(text)
    io.stdout:flush()
    if text == "GetImageFile:%66" then
        local give_up = os.time() + 30
        repeat
            local sent = io.open(DIR .. "/interrupted")
            if sent then sent:close() end
        until sent or os.time() > give_up
    end
end
local dsm = qorix.OpenDSM()
R(qorix.OpenSource(dsm, 1))
R(qorix.GetImageFile(dsm, DIR .. "/out"))
)");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (readFile(dir_.file("host.out")).find("GetImageFile:%66") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    kill(host, SIGINT);
    EXPECT_TRUE(writeFile(dir_.file("interrupted"), ""));
    ProcessResult r = finishHost(host);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(splitLines(r.out), Lines({kRegistered, "CB OpenDSM:OK", "CB OpenSource:OK", "R true",
                                        "CB GetImageFile:%0", "CB GetImageFile:%50", "CB GetImageFile:%66",
                                        "CB GetImageFile:%100", "CB GetImageFile:FALSE", "R false"}));
    EXPECT_EQ(readFile(dir_.file("out")), readFile(in).substr(0, 300));
    EXPECT_EQ(countOf(stopSim(), "READ cancel=1"), 1u);
}

// A cancel set while no source is open belongs to no page: each source's first page is whole.
TEST_F(HostCancel, SetWhileNoSourceIsOpenStopsNoPage) {
    std::string in = makePage("in-1", 2 * 100, 11);
    startSim({"--block", "100", "--page", "file:" + in});
    writeNetworkSettings();
    ProcessResult r = runHost(R"(
local dsm = qorix.OpenDSM()
R(host.cancel())
R(qorix.OpenSource(dsm, 1))
R(qorix.GetImageFile(dsm, DIR .. "/out-1"))
R(qorix.CloseSource(dsm))
R(host.cancel())
R(qorix.OpenSource(dsm, 1))
R(qorix.GetImageFile(dsm, DIR .. "/out-2"))
R(qorix.CloseSource(dsm))
qorix.CloseDSM(dsm)
)");
    const Lines source = {"CB OpenSource:OK",    "R true",
                          "CB GetImageFile:%0",  "CB GetImageFile:%50",
                          "CB GetImageFile:%66", "CB GetImageFile:%100",
                          "CB GetImageFile:OK",  "R true",
                          "CB CloseSource:OK",   "R true"};
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(
        splitLines(r.out),
        concat({{kRegistered, "CB OpenDSM:OK", "R true"}, source, {"R true"}, source, {"CB CloseDSM:OK"}}));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readFile(dir_.file("out-1")), readFile(in));
    EXPECT_EQ(readFile(dir_.file("out-2")), readFile(in));
    EXPECT_EQ(countOf(stopSim(), "READ_IMAGE"), 4u);
}

// --- The error matrix ---------------------------------------------------------------------

enum class Stage { Open, Page, Query };

struct ErrorRow {
    const char* id;
    std::vector<std::string> simArgs; // empty: no simulator listens
    Stage stage;
    const char* openArgs; // after the dsm argument
    const char* path;     // GetImageFile's path; "" means DIR/out
    Lines stderrLines;
    Lines tail; // the script's lines after OpenSource's
};

void PrintTo(const ErrorRow& row, std::ostream* os) {
    *os << row.id;
}

class ErrorMatrix : public ScanCase, public ::testing::WithParamInterface<ErrorRow> {};

TEST_P(ErrorMatrix, ReasonOnStandardErrorAndStatusToTheScript) {
    const ErrorRow& row = GetParam();
    std::string in = makePage("in-1", 300, 3);
    if (!row.simArgs.empty()) {
        std::vector<std::string> args = {"--block", "100", "--page", "file:" + in};
        args.insert(args.end(), row.simArgs.begin(), row.simArgs.end());
        startSim(args);
    }
    writeNetworkSettings();
    std::string path = *row.path ? row.path : "DIR .. \"/out\"";
    std::string body =
        "local dsm = qorix.OpenDSM()\nR(qorix.OpenSource(dsm" + std::string(row.openArgs) + "))\n";
    if (row.stage == Stage::Page)
        body += "R(qorix.GetImageFile(dsm, " + path + "))\n";
    if (row.stage == Stage::Query)
        body += "R(qorix.QueryNextFile(dsm))\n";
    body += "qorix.CloseDSM(dsm)\n";
    ProcessResult r = runHost(body);

    Lines expected = concat({{kRegistered, "CB OpenDSM:OK"}, row.tail, {"CB CloseDSM:OK"}});
    EXPECT_EQ(r.exitCode, 0) << row.id;
    EXPECT_EQ(splitLines(r.out), expected) << row.id;
    EXPECT_EQ(splitLines(r.err), row.stderrLines) << row.id;
    if (row.stage == Stage::Page && !*row.path) {
        EXPECT_FALSE(fileExists(dir_.file("out"))) << row.id << ": a failed page leaves no file";
    }
}

const Lines kOpenFails = {"CB OpenSource:FAIL", "R false"};
const Lines kOpened = {"CB OpenSource:OK", "R true"};
const Lines kPageFails =
    concat({kOpened, {"CB GetImageFile:%0", "CB GetImageFile:%100", "CB GetImageFile:FAIL", "R false"}});

const ErrorRow kErrorRows[] = {
    {"refused_connection", {}, Stage::Open, ", 1", "", {"Error:##err_vf_access_error##"}, kOpenFails},
    {"peer_close_on_inquiry",
     {"--fault", "inquiry close"},
     Stage::Open,
     ", 1",
     "",
     {"Error:##err_vf_unknown_error##"},
     kOpenFails},
    {"reset_on_inquiry",
     {"--fault", "inquiry reset"},
     Stage::Open,
     ", 1",
     "",
     {"Error:##err_vf_io_error##"},
     kOpenFails},
    {"silent_device_short_read_limit",
     {"--fault", "inquiry silent"},
     Stage::Open,
     ", 1, 200",
     "",
     {"Error:##err_vf_timeout##"},
     kOpenFails},
    {"short_reply_then_stall",
     {"--fault", "inquiry short 100"},
     Stage::Open,
     ", 1, 200",
     "",
     {"Error:##err_vf_timeout##"},
     kOpenFails},
    {"device_cancel_on_inquiry",
     {"--fault", "inquiry cancel"},
     Stage::Open,
     ", 1",
     "",
     {"Error:##err_vf_device_cancel##"},
     kOpenFails},
    {"malformed_inquiry_reply",
     {"--fault", "inquiry bad-length"},
     Stage::Open,
     ", 1",
     "",
     {"Error:##err_vf_protocol_error##"},
     kOpenFails},
    {"bad_start_byte",
     {"--fault", "inquiry bad-start"},
     Stage::Open,
     ", 1",
     "",
     {"Error:##err_vf_protocol_error##"},
     kOpenFails},
    {"first_read_not_start_new_file",
     {"--fault", "read:1 status 0 100"},
     Stage::Page,
     ", 1",
     "",
     {"Error:##err_vf_protocol_error##"},
     kPageFails},
    {"start_new_file_mid_page",
     {"--fault", "read:2 status 1 100"},
     Stage::Page,
     ", 1",
     "",
     {"Error:##err_vf_protocol_error##"},
     kPageFails},
    {"busy_past_short_read_window",
     {"--fault", "read busy"},
     Stage::Page,
     ", 1, 5000, 300",
     "",
     {"Error:##err_vf_busy##"},
     kPageFails},
    {"device_cancel_on_read",
     {"--fault", "read:2 cancel"},
     Stage::Page,
     ", 1",
     "",
     {"Error:##err_vf_device_cancel##"},
     kPageFails},
    {"bad_read_length",
     {"--fault", "read:1 bad-length"},
     Stage::Page,
     ", 1",
     "",
     {"Error:##err_vf_protocol_error##"},
     kPageFails},
    {"surplus_after_inquiry",
     {"--fault", "inquiry surplus 5"},
     Stage::Page,
     ", 1",
     "",
     {"Error:##err_vf_protocol_error##"},
     kPageFails},
    {"surplus_after_block",
     {"--fault", "image:1 surplus 3"},
     Stage::Page,
     ", 1",
     "",
     {"Error:##err_vf_protocol_error##"},
     kPageFails},
    {"block_cut_short_then_stall",
     {"--fault", "image:1 short 10"},
     Stage::Page,
     ", 1, 200",
     "",
     {"Error:##err_vf_timeout##"},
     kPageFails},
    {"query_before_any_page",
     {"--block", "100"},
     Stage::Query,
     ", 1",
     "",
     {"Error:##err_vf_misuse##"},
     concat({kOpened, {"CB QueryNextFile:FALSE", "R false"}})},
    {"path_on_dev_full",
     {"--block", "100"},
     Stage::Page,
     ", 1",
     "\"/dev/full\"",
     {"Error:##err_write_file##"},
     concat({kOpened, {"CB GetImageFile:%0", "CB GetImageFile:FAIL", "R false"}})},
};

INSTANTIATE_TEST_SUITE_P(Rows, ErrorMatrix, ::testing::ValuesIn(kErrorRows),
                         [](const ::testing::TestParamInfo<ErrorRow>& info) { return info.param.id; });

class ErrorCases : public ScanCase {};

TEST_F(ErrorCases, NoSettingsKeyIsARegistryError) {
    writeSettings({}, "");
    ProcessResult r =
        runHost("local dsm = qorix.OpenDSM()\nR(#qorix.GetSources(dsm))\nR(qorix.OpenSource(dsm, 1))\n");
    EXPECT_EQ(splitLines(r.out), Lines({kRegistered, "CB OpenDSM:OK", "CB GetSources:OK", "R 0",
                                        "CB OpenSource:FAIL", "R false"}));
    EXPECT_EQ(r.err, "##err_vf_registry_error##\n");
}

TEST_F(ErrorCases, UnopenablePathsGiveTheSystemTextInQuotesAndSendNothing) {
    std::string in = makePage("in-1", 10, 8);
    startSim({"--page", "file:" + in});
    writeNetworkSettings();
    ASSERT_TRUE(writeFile(dir_.file("report.txt"), "precious"));
    ProcessResult r = runHost(R"(
local dsm = qorix.OpenDSM()
R(qorix.OpenSource(dsm, 1))
R(qorix.GetImageFile(dsm, DIR .. "/no/such/folder/out"))
R(qorix.GetImageFile(dsm))
R(qorix.GetImageFile(dsm, DIR .. "/report.txt\0.pnm"))
R(qorix.QueryNextFile(dsm))
R(qorix.GetImageFile(dsm, DIR .. "/out"))
R(qorix.CloseSource(dsm))
)");
    // The repeated 0 % reports fall to the throttle.
    EXPECT_EQ(
        splitLines(r.out),
        Lines({kRegistered, "CB OpenDSM:OK", "CB OpenSource:OK", "R true", "CB GetImageFile:%0",
               "CB GetImageFile:FAIL", "R false", "CB GetImageFile:FAIL", "R false", "CB GetImageFile:FAIL",
               "R false", "CB QueryNextFile:FALSE", "R false", "CB GetImageFile:%50", "CB GetImageFile:%100",
               "CB GetImageFile:OK", "R true", "CB CloseSource:OK", "R true"}));
    Lines err = splitLines(r.err);
    ASSERT_EQ(err.size(), 4u) << r.err;
    for (size_t i = 0; i < 2; ++i) {
        const std::string head = "Error:##err_open_file## \"";
        EXPECT_EQ(err[i].compare(0, head.size(), head), 0) << err[i];
        EXPECT_GT(err[i].size(), head.size() + 1) << err[i];
        EXPECT_EQ(err[i].back(), '"') << err[i];
        EXPECT_NE(err[i][err[i].size() - 2], ' ') << "the system text is trimmed: " << err[i];
    }
    EXPECT_EQ(
        err[2],
        "Error:##err_open_file## \"The filename, directory name, or volume label syntax is incorrect.\"");
    // No page had started.
    EXPECT_EQ(err[3], "Error:##err_vf_misuse##");
    EXPECT_EQ(readFile(dir_.file("report.txt")), "precious");
    EXPECT_EQ(readFile(dir_.file("out")), readFile(in));
    // Nothing went to the scanner before the page that could be written; the scan was under
    // way when the source closed.
    EXPECT_EQ(stopSim(), Lines({"CONNECT", "INQUIRY", "READ cancel=0", "READ_IMAGE", "READ cancel=0",
                                "READ cancel=1", "DISCONNECT"}));
}

// --- Status texts for wrong states and arguments ------------------------------------------

struct StatusRow {
    const char* id;
    const char* snippet;
    Lines lines; // after the registration line
};

void PrintTo(const StatusRow& row, std::ostream* os) {
    *os << row.id;
}

class StatusTexts : public ScanCase, public ::testing::WithParamInterface<StatusRow> {};

TEST_P(StatusTexts, EachFunctionTellsItsState) {
    const StatusRow& row = GetParam();
    startSim({"--page", "pattern:10"});
    writeNetworkSettings();
    ProcessResult r = runHost(row.snippet);
    EXPECT_EQ(r.exitCode, 0) << row.id << "\n" << r.err;
    EXPECT_EQ(splitLines(r.out), concat({{kRegistered}, row.lines})) << row.id;
}

#define CLOSED "local dsm = qorix.OpenDSM()\nqorix.CloseDSM(dsm)\n"
#define OPENED "local dsm = qorix.OpenDSM()\n"
const Lines kClosed = {"CB OpenDSM:OK", "CB CloseDSM:OK"};
const char* kFirst = "The TWAIN data source manager needs to be opened first.";

const StatusRow kStatusRows[] = {
    {"get_sources_closed", CLOSED "R(qorix.GetSources(dsm))",
     concat({kClosed, {"CB GetSources:FAIL - Not initialized DSM", "R"}})},
    {"open_source_closed", CLOSED "R(qorix.OpenSource(dsm, 1))",
     concat({kClosed, {"CB OpenSource:FAIL - Not initialized DSM", "R false"}})},
    {"close_source_closed", CLOSED "R(qorix.CloseSource(dsm))",
     concat({kClosed, {"CB CloseSource:FAIL - Not initialized DSM", "R false"}})},
    {"query_closed", CLOSED "R(qorix.QueryNextFile(dsm))",
     concat({kClosed, {std::string("CB QueryNextFile:FAIL - ") + kFirst, "R false"}})},
    {"image_closed", CLOSED "R(qorix.GetImageFile(dsm, DIR .. '/x'))",
     concat({kClosed, {std::string("CB GetImageFile:FAIL - ") + kFirst, "R false"}})},
    {"close_dsm_twice", CLOSED "R(qorix.CloseDSM(dsm))", concat({kClosed, {"CB CloseDSM:OK", "R"}})},
    {"close_source_not_opened",
     OPENED "R(qorix.CloseSource(dsm))",
     {"CB OpenDSM:OK", "CB CloseSource:FAIL - Source not opened.", "R false"}},
    {"query_not_opened",
     OPENED "R(qorix.QueryNextFile(dsm))",
     {"CB OpenDSM:OK", "CB QueryNextFile:FAIL - Source not opened.", "R false"}},
    {"image_not_opened",
     OPENED "R(qorix.GetImageFile(dsm, DIR .. '/x'))",
     {"CB OpenDSM:OK", "CB GetImageFile:FAIL - Source not opened.", "R false"}},
    {"source_id_not_a_number",
     OPENED "R(qorix.OpenSource(dsm, 'one'))",
     {"CB OpenDSM:OK", "CB OpenSource:FAIL - argument is not a TWAIN source's ID", "R false"}},
    {"source_already_opened",
     OPENED "R(qorix.OpenSource(dsm, 1))\nR(qorix.OpenSource(dsm, 7))",
     {"CB OpenDSM:OK", "CB OpenSource:OK", "R true", "CB OpenSource:FALSE - Source already opened.",
      "R true"}},
    {"close_source_then_query",
     OPENED "R(qorix.OpenSource(dsm, 1))\nR(qorix.CloseSource(dsm))\nR(qorix.QueryNextFile(dsm))",
     {"CB OpenDSM:OK", "CB OpenSource:OK", "R true", "CB CloseSource:OK", "R true",
      "CB QueryNextFile:FAIL - Source not opened.", "R false"}},
    {"set_app_key_text", "R(qorix.SetAppKey('Software\\\\Other'))", {"CB SetAppKey:OK", "R true"}},
    {"set_app_key_number", "R(qorix.SetAppKey(12))", {"CB SetAppKey:OK", "R true"}},
    {"set_app_key_table", "R(qorix.SetAppKey({}))", {"CB SetAppKey:FAIL", "R false"}},
    {"wrong_first_argument",
     OPENED
     "R(pcall(qorix.GetSources, 5))\nR(pcall(qorix.CloseDSM, {}))\nR(pcall(qorix.OpenSource, io.stdout, 1))",
     {"CB OpenDSM:OK", "R false bad argument #1 to '?' (userdata expected, got number)",
      "R false bad argument #1 to '?' (userdata expected, got table)",
      "R false bad argument #1 to '?' (qorix expected, got userdata)"}},
};
#undef CLOSED
#undef OPENED

INSTANTIATE_TEST_SUITE_P(Rows, StatusTexts, ::testing::ValuesIn(kStatusRows),
                         [](const ::testing::TestParamInfo<StatusRow>& info) { return info.param.id; });

// --- Registration, the DSM object and a script without CallBack ---------------------------

class Registration : public ScanCase {};

TEST_F(Registration, LibraryGlobalsAndTheDsmObject) {
    ProcessResult r = runHost(R"(
local names = {"SetAppKey", "OpenDSM", "CloseDSM", "GetSources", "OpenSource", "CloseSource", "GetImageFile", "QueryNextFile"}
local count = 0
for _ in pairs(qorix) do count = count + 1 end
local all = true
for _, name in ipairs(names) do all = all and type(qorix[name]) == "function" end
R(count, all, OpenDSM2 == qorix.OpenDSM)
local a = OpenDSM2()
local b = qorix.OpenDSM()
R(tostring(a):match("^TWAIN DSM: 0x%x+$") ~= nil, tostring(a) ~= tostring(b))
R(getmetatable(a) == qorix, a.GetSources == qorix.GetSources)
a:CloseDSM()
)");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(splitLines(r.out), Lines({kRegistered, "R 8 true true", "CB OpenDSM:OK", "CB OpenDSM:OK",
                                        "R true true", "R true true", "CB CloseDSM:OK"}));
    EXPECT_EQ(r.err, "");
}

TEST_F(Registration, WithoutCallBackEveryFunctionStillAnswers) {
    std::string in = makePage("in-1", 250, 4);
    startSim({"--block", "100", "--page", "file:" + in});
    writeNetworkSettings();
    ProcessResult r = runHost(std::string(kScanAll) + "R(qorix.CloseSource(qorix.OpenDSM()))\n", false);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(splitLines(r.out), Lines({kRegistered, "R true", "R true", "R true", "R false"}));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readFile(dir_.file("out-1")), readFile(in));
}

// --- Settings -----------------------------------------------------------------------------

class Settings : public ScanCase {};

TEST_F(Settings, OnlyUnderLocalMachineServeBothListAndOpen) {
    std::string in = makePage("in-1", 10, 5);
    startSim({"--page", "file:" + in});
    writeNetworkSettings("HKEY_LOCAL_MACHINE");
    ProcessResult r = runHost(R"(
local dsm = qorix.OpenDSM()
local s = qorix.GetSources(dsm)
R(#s, s[1][1], s[1][2], s[1][3])
R(qorix.OpenSource(dsm, 1))
R(qorix.GetImageFile(dsm, DIR .. "/out"))
)");
    EXPECT_EQ(splitLines(r.out),
              Lines({kRegistered, "CB OpenDSM:OK", "CB GetSources:OK", "R 1 1 Simulated scanner qorix-sim",
                     "CB OpenSource:OK", "R true", "CB GetImageFile:%0", "CB GetImageFile:%50",
                     "CB GetImageFile:%100", "CB GetImageFile:OK", "R true"}));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readFile(dir_.file("out")), readFile(in));
}

TEST_F(Settings, SetAppKeyMovesEveryLaterRead) {
    startSim({"--page", "pattern:10"});
    writeSettings({"\"ProductName\"=\"Elsewhere\"", "\"MFG\"=\"Other maker\"",
                   "\"ConnectionType\"=dword:00000001", "\"Address\"=\"" + address_ + "\""},
                  "HKEY_CURRENT_USER", "Software\\Other\\Place");
    ProcessResult r = runHost(R"(
local dsm = qorix.OpenDSM()
R(#qorix.GetSources(dsm))
R(qorix.OpenSource(dsm, 1))
R(qorix.SetAppKey("Software\\Other\\Place"))
local s = qorix.GetSources(dsm)
R(#s, s[1][2], s[1][3])
R(qorix.OpenSource(dsm, 1))
)");
    EXPECT_EQ(splitLines(r.out),
              Lines({kRegistered, "CB OpenDSM:OK", "CB GetSources:OK", "R 0", "CB OpenSource:FAIL", "R false",
                     "CB SetAppKey:OK", "R true", "CB GetSources:OK", "R 1 Elsewhere Other maker",
                     "CB OpenSource:OK", "R true"}));
    EXPECT_EQ(r.err, "##err_vf_registry_error##\n");
}

TEST_F(Settings, LongProductNameIsCutTo34Characters) {
    const std::string name40 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd";
    const std::string mfg33 = "MNOPQRSTUVWXYZ0123456789abcdefghi";
    writeSettings({"\"ProductName\"=\"" + name40 + "\"", "\"MFG\"=\"" + mfg33 + "\""});
    ProcessResult r = runHost(R"(
local s = qorix.GetSources(qorix.OpenDSM())
R(#s[1][2], s[1][2], #s[1][3], s[1][3])
)");
    EXPECT_EQ(splitLines(r.out), Lines({kRegistered, "CB OpenDSM:OK", "CB GetSources:OK",
                                        "R 34 " + name40.substr(0, 34) + " 33 " + mfg33}));
}

// --- A script function called from CallBack during a page ---------------------------------

class Reentrancy : public ScanCase {};

TEST_F(Reentrancy, CloseSourceFromCallBackFailsAndThePageCompletes) {
    std::string in = makePage("in-1", 300, 6);
    startSim({"--block", "100", "--page", "file:" + in});
    writeNetworkSettings();
    ProcessResult r = runHost(R"(
local inner = CallBack
local dsm
function CallBack(text)
    inner(text)
    if text == "GetImageFile:%50" then R(qorix.CloseSource(dsm)) end
end
dsm = qorix.OpenDSM()
R(qorix.OpenSource(dsm, 1))
R(qorix.GetImageFile(dsm, DIR .. "/out"))
R(qorix.QueryNextFile(dsm))
)");
    EXPECT_EQ(splitLines(r.out),
              Lines({kRegistered, "CB OpenDSM:OK", "CB OpenSource:OK", "R true", "CB GetImageFile:%0",
                     "CB GetImageFile:%50", "CB CloseSource:FAIL", "R false", "CB GetImageFile:%66",
                     "CB GetImageFile:%75", "CB GetImageFile:%100", "CB GetImageFile:OK", "R true",
                     "CB QueryNextFile:FALSE", "R false"}));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readFile(dir_.file("out")), readFile(in));
    EXPECT_EQ(countOf(stopSim(), "READ cancel=1"), 0u);
}

// --- The host program itself --------------------------------------------------------------

class HostProgram : public ScanCase {};

TEST_F(HostProgram, ScriptErrorsAndBadCommandLines) {
    ProcessResult r = runHost("error('stop here')\n");
    EXPECT_EQ(r.exitCode, 1);
    Lines err = splitLines(r.err);
    ASSERT_FALSE(err.empty());
    const std::string head = "qorix-host: script error: " + dir_.file("script.lua") + ":";
    EXPECT_EQ(err[0].compare(0, head.size(), head), 0) << err[0];
    EXPECT_EQ(err[0].substr(err[0].size() - 11), ": stop here") << err[0];

    struct Row {
        std::vector<std::string> argv;
        int code;
        const char* firstLine;
    } rows[] = {
        {{QX_E2E_HOST}, 2, "qorix-host: no script given"},
        {{QX_E2E_HOST, "--bogus", "x.lua"}, 2, "qorix-host: unknown option --bogus"},
        {{QX_E2E_HOST, "--plugin", dir_.file("none.so"), "x.lua"}, 3, nullptr},
        {{QX_E2E_HOST, "--plugin", QX_E2E_PLUGIN, dir_.file("none.lua")}, 1, nullptr},
        // The usual conventions: attached values, abbreviations, -- and the script's own words.
        {{QX_E2E_HOST, "--plugin=" + dir_.file("none.so"), "x.lua"}, 3, nullptr},
        {{QX_E2E_HOST, "-p" + dir_.file("none.so"), "x.lua"}, 3, nullptr},
        {{QX_E2E_HOST, "--plug", dir_.file("none.so"), "x.lua"}, 3, nullptr},
        {{QX_E2E_HOST, "--plugin=", "x.lua"}, 2, "qorix-host: option --plugin needs a non-empty value"},
        {{QX_E2E_HOST, "-x", "x.lua"}, 2, "qorix-host: unknown option -x"},
        {{QX_E2E_HOST, "--help=1"}, 2, "qorix-host: unknown option --help=1"},
        {{QX_E2E_HOST, "--log"}, 2, "qorix-host: option --log needs a value"},
        {{QX_E2E_HOST, "-p", QX_E2E_PLUGIN, "--", "--bogus"},
         1,
         "qorix-host: cannot load script: cannot open --bogus: No such file or directory"},
        {{QX_E2E_HOST, "-p", QX_E2E_PLUGIN, dir_.file("none.lua"), "--bogus"}, 1, nullptr},
    };
    for (const Row& row : rows) {
        // The host's log files stay in the case's folder.
        pid_t pid = startProcess(row.argv, {std::string("QX_HOST_EXE=") + dir_.file("qorix-host")},
                                 dir_.file("o"), dir_.file("e"));
        ProcessResult p = finishProcess(pid, 30000, dir_.file("o"), dir_.file("e"));
        EXPECT_EQ(p.exitCode, row.code) << row.argv.back();
        if (row.firstLine) {
            EXPECT_EQ(splitLines(p.err).at(0), row.firstLine);
        } else {
            EXPECT_EQ(p.err.rfind("qorix-host: ", 0), 0u) << p.err;
        }
    }
}

TEST_F(HostProgram, LogFileGetsTheErrorKeysAndTheCancelNotice) {
    startSim({"--page", "pattern:10"});
    writeNetworkSettings();
    // A cancel set before the page starts is seen by its 0 % report.
    pid_t host = startHost(R"(
local dsm = qorix.OpenDSM()
R(qorix.OpenSource(dsm, 1))
R(host.cancel())
R(qorix.GetImageFile(dsm, DIR .. "/out"))
R(qorix.GetImageFile(dsm, DIR .. "/out"))
)",
                           true, {"--log", dir_.file("host.log")});
    ProcessResult r = finishHost(host);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(splitLines(r.out),
              Lines({kRegistered, "CB OpenDSM:OK", "CB OpenSource:OK", "R true", "R true",
                     "CB GetImageFile:%100", "CB GetImageFile:FALSE", "R false", "CB GetImageFile:%0",
                     "CB GetImageFile:%100", "CB GetImageFile:FAIL", "R false"}));
    Lines log = splitLines(readFile(dir_.file("host.log")));
    const std::string notice =
        " DEBUG CommonLogger - Canceled() :Local\\RASTMILL_CANCELED_EVENT_" + std::to_string(host);
    const std::string error = " ERROR CommonLogger - Error:##err_vf_unknown_error##";
    ASSERT_EQ(log.size(), 2u) << readFile(dir_.file("host.log"));
    EXPECT_NE(log[0].find(notice), std::string::npos) << log[0];
    EXPECT_EQ(log[0].substr(log[0].size() - notice.size()), notice);
    EXPECT_EQ(log[1].substr(log[1].size() - error.size()), error);
    EXPECT_EQ(countOf(stopSim(), "READ_IMAGE"), 0u);
}

// A script stopped by a Lua error never reaches CloseDSM: the unload frees the manager and
// closes the source as CloseSource would (and the sanitizer build finds no leak).
TEST_F(HostProgram, AScriptStoppedByAnErrorLeavesNothingOpen) {
    struct Row {
        const char* id;
        const char* body;
        Lines out;
        Lines requests;
    } rows[] = {
        {"manager open",
         "local dsm = qorix.OpenDSM()\nerror('stop here')\n",
         {kRegistered, "CB OpenDSM:OK"},
         {}},
        {"source open",
         "local dsm = qorix.OpenDSM()\nR(qorix.OpenSource(dsm, 1))\nerror('stop here')\n",
         {kRegistered, "CB OpenDSM:OK", "CB OpenSource:OK", "R true"},
         {"CONNECT", "INQUIRY", "DISCONNECT"}},
        {"scan under way",
         "local dsm = qorix.OpenDSM()\nR(qorix.OpenSource(dsm, 1))\nR(qorix.GetImageFile(dsm, DIR .. "
         "'/out'))\n"
         "error('stop here')\n",
         {kRegistered, "CB OpenDSM:OK", "CB OpenSource:OK", "R true", "CB GetImageFile:%0",
          "CB GetImageFile:%50", "CB GetImageFile:%100", "CB GetImageFile:OK", "R true"},
         {"CONNECT", "INQUIRY", "READ cancel=0", "READ_IMAGE", "READ cancel=0", "READ cancel=1",
          "DISCONNECT"}},
    };
    for (const Row& row : rows) {
        std::remove(dir_.file("sim.ready").c_str());
        std::remove(dir_.file("sim.log").c_str());
        startSim({"--page", "pattern:10", "--page", "pattern:10"});
        writeNetworkSettings();
        ProcessResult r = runHost(row.body);
        EXPECT_EQ(r.exitCode, 1) << row.id << "\n" << r.err;
        EXPECT_EQ(splitLines(r.out), row.out) << row.id;
        // The script error and its traceback, nothing else.
        Lines err = splitLines(r.err);
        ASSERT_FALSE(err.empty()) << row.id;
        EXPECT_EQ(err[0].rfind("qorix-host: script error: ", 0), 0u) << row.id << "\n" << r.err;
        EXPECT_EQ(err[0].substr(err[0].size() - 11), ": stop here") << row.id;
        bool onlyTraceback = true;
        for (size_t i = 1; i < err.size(); ++i)
            onlyTraceback = onlyTraceback && (err[i] == "stack traceback:" || err[i].rfind("\t", 0) == 0);
        EXPECT_TRUE(onlyTraceback) << row.id << "\n" << r.err;
        Lines requests = stopSim();
        if (!row.requests.empty()) {
            EXPECT_EQ(requests, row.requests) << row.id;
        }
    }
}

// --- The example script a user starts from ------------------------------------------------

class ExampleScript : public ScanCase {};

TEST_F(ExampleScript, ScansEveryPageIntoTheFolderItIsGiven) {
    std::string source = __FILE__;
    std::string script = source.substr(0, source.rfind("/tests/e2e/")) + "/examples/scan.lua";
    ASSERT_TRUE(fileExists(script)) << script;
    std::string in1 = makePage("in-1", 250, 11);
    std::string in2 = makePage("in-2", 100, 12);
    startSim({"--block", "100", "--page", "file:" + in1, "--page", "file:" + in2});
    writeNetworkSettings();
    pid_t pid = startProcess({QX_E2E_HOST, "--plugin", QX_E2E_PLUGIN, script, dir_.path(), "bin"},
                             {std::string("QX_REGISTRY_FILE=") + dir_.file("qorix.reg"),
                              std::string("QX_HOST_EXE=") + dir_.file("qorix-host")},
                             dir_.file("host.out"), dir_.file("host.err"));
    ProcessResult r = finishHost(pid);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    Lines out = splitLines(r.out);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), "2 page(s) in " + dir_.path());
    EXPECT_EQ(readFile(dir_.file("page-001.bin")), readFile(in1));
    EXPECT_EQ(readFile(dir_.file("page-002.bin")), readFile(in2));
    EXPECT_FALSE(fileExists(dir_.file("page-003.bin")));
    EXPECT_EQ(stopSim(), cleanScanLog({3, 1}));
}

// --- The simulator's own command line ------------------------------------------------------

class SimulatorProgram : public ScanCase {};

TEST_F(SimulatorProgram, ScenarioFileGivesPagesBlocksAndFaults) {
    std::string in = makePage("in-1", 250, 10);
    ASSERT_TRUE(writeFile(dir_.file("scenario"), "# two pages, the second one broken\n"
                                                 "page file:" +
                                                     in +
                                                     "\n"
                                                     "page pattern:1K\n"
                                                     "block 100   # three blocks for the first\n"
                                                     "fault read:6 status 1 100\n"));
    startSim({"--scenario", dir_.file("scenario")});
    writeNetworkSettings();
    ProcessResult r = runHost(kScanAll);
    EXPECT_EQ(readFile(dir_.file("out-1")), readFile(in));
    EXPECT_FALSE(fileExists(dir_.file("out-2")));
    // Read 5 is the query that starts page 2; read 6, after its first block, starts another.
    EXPECT_EQ(splitLines(r.err), Lines({"Error:##err_vf_protocol_error##", "Error:##err_vf_misuse##"}));
}

TEST_F(SimulatorProgram, AttachedValuesAndBundledOptionsServeAScan) {
    std::string in = makePage("in-1", 250, 13);
    startSim({"-b100", "--page=file:" + in, "--fault=read:5 cancel", "-n1", "--"});
    writeNetworkSettings();
    ProcessResult r = runHost(kScanAll);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(dir_.file("out-1")), readFile(in));
    EXPECT_EQ(splitLines(r.err), Lines({"Error:##err_vf_device_cancel##"})) << "the fault of read 5";
    EXPECT_EQ(countOf(stopSim(), "READ_IMAGE"), 3u);
}

TEST_F(SimulatorProgram, ChartsAreViewableImagesThatDifferPerPage) {
    startSim({"--page", "chart:16x8", "--page", "chart:16x8", "--block", "100"});
    writeNetworkSettings();
    ProcessResult r = runHost(kScanAll);
    EXPECT_EQ(r.err, "");
    const std::string header = "P6\n16 8\n255\n";
    std::string page1 = readFile(dir_.file("out-1")), page2 = readFile(dir_.file("out-2"));
    EXPECT_EQ(page1.size(), header.size() + 16 * 8 * 3);
    EXPECT_EQ(page1.compare(0, header.size(), header), 0);
    EXPECT_EQ(page2.size(), page1.size());
    EXPECT_NE(page1, page2);
}

TEST_F(SimulatorProgram, BadCommandLinesAndBusyAddresses) {
    startSim({});
    struct Row {
        std::vector<std::string> args;
        int code;
    } rows[] = {
        {{"--help"}, 0},
        {{"--fault", "read:0 busy"}, 2},
        {{"--fault", "image status 1"}, 2},
        {{"--fault", "image short 4294967296"}, 2},
        {{"--fault", "read frobnicate"}, 2},
        {{"--fault", "read bad-key-image"}, 2},
        {{"--fault", "key bad-padding"}, 2},
        {{"--fault", "image:2 bad-padding 1"}, 2},
        {{"--secure", "--help"}, 0},
        {{"--block", "0"}, 2},
        {{"--block", "100000001"}, 2},
        {{"--page", "chart:0x10"}, 4},
        // A page past 64 bits is refused, not wrapped round to a smaller one.
        {{"--address", address_, "--page", "pattern:999999999999G"}, 4},
        {{"--block", "999999999999G"}, 2},
        {{"--page", "file:" + dir_.file("missing")}, 4},
        {{"--scenario", dir_.file("missing")}, 2},
        {{"--address", "127.0.0.256"}, 3},
        {{"--address", address_}, 3}, // the case's simulator holds it
        // The same through the usual conventions: an attached value, a bundled short option,
        // an abbreviation; a switch given a value, and words after the options' end.
        {{"--address=" + address_}, 3},
        {{"-a" + address_}, 3},
        {{"--addr", address_}, 3},
        {{"--block=0"}, 2},
        {{"-b0"}, 2},
        {{"--secure=1"}, 2},
        {{"-hb0"}, 0},
        {{"--", "--help"}, 2},
        {{"--port"}, 2},
    };
    for (const Row& row : rows) {
        std::vector<std::string> argv = {QX_E2E_SIM};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        pid_t pid = startProcess(argv, {}, dir_.file("o"), dir_.file("e"));
        ProcessResult p = finishProcess(pid, 30000, dir_.file("o"), dir_.file("e"));
        EXPECT_EQ(p.exitCode, row.code) << row.args[0] << " " << row.args.back() << ": " << p.err;
        if (row.code != 0) {
            EXPECT_EQ(p.err.rfind("qorix-sim: ", 0), 0u) << p.err;
        }
    }
}

} // namespace
