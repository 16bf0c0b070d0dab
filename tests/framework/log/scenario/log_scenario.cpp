// One logging scenario per process: settings are read once per process, so every test runs
// its steps in a fresh process of this program, pointed at its own folder by QX_HOST_EXE.
//
// Steps (one argument each):
//   get:NAME          create the channel
//   same:NAME         getLogger twice must give one pointer (exit 2 otherwise)
//   print:NAME:TEXT   logPrint(channel, "%ts", TEXT)
//   format:NAME       logPrint with integer and text conversions
//   long:NAME:N       a message of N characters 'x'
//   raw:NAME          logPrintRaw of "one\ntwo"
//   unformatted:NAME  logPrint with an argument that would crash if it were formatted
//   threads:NAME:N    N threads at once each get the channel and print one line
//   channel:NAME:TEXT an SLogChannel of NAME must give getLogger's pointer, twice (exit 2
//                     otherwise); prints TEXT through it
//   late:NAME:TEXT    a kept SLogChannel of NAME prints TEXT at exit, after the registry is
//                     gone; it must then give another pointer than it kept (exit 4 otherwise).
//                     Must come before any step that creates a channel.
//   time:MICROS       virtual clock at that many microseconds since 1970 (UTC)

#include "framework/log/SLogger.h"
#include "platform/clock/Clock.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace VantrelFramework;

namespace {

char lateText[256];
SLogChannel* lateChannel = nullptr;
SLogger* lateKept = nullptr;

// Runs after the registry's destruction, which registered after this function.
void printLate() {
    SLogger* logger = lateChannel->logger();
    if (logger == lateKept)
        _exit(4);
    logPrint(logger, "%ts", lateText);
}

std::string field(const std::string& step, size_t index) {
    size_t start = 0;
    for (size_t i = 0; i < index; ++i) {
        start = step.find(':', start);
        if (start == std::string::npos)
            return "";
        ++start;
    }
    if (index == 2)
        return step.substr(start); // the text may hold ':'
    size_t end = step.find(':', start);
    return step.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string step = argv[i];
        std::string verb = field(step, 0);
        std::string name = field(step, 1);
        if (verb == "get") {
            getLogger(name.c_str());
        } else if (verb == "same") {
            if (getLogger(name.c_str()) != getLogger(name.c_str()))
                return 2;
        } else if (verb == "print") {
            logPrint(getLogger(name.c_str()), "%ts", field(step, 2).c_str());
        } else if (verb == "format") {
            logPrint(getLogger(name.c_str()), "%d bytes to %ts, code 0x%04X", -5, "127.0.0.1", 26u);
        } else if (verb == "long") {
            std::string text(static_cast<size_t>(std::atoi(field(step, 2).c_str())), 'x');
            logPrint(getLogger(name.c_str()), "%ts", text.c_str());
        } else if (verb == "raw") {
            logPrintRaw(getLogger(name.c_str()), "one\ntwo");
        } else if (verb == "unformatted") {
            logPrint(getLogger(name.c_str()), "%s", reinterpret_cast<const char*>(1));
        } else if (verb == "threads") {
            int count = std::atoi(field(step, 2).c_str());
            std::vector<SLogger*> seen(static_cast<size_t>(count));
            std::vector<std::thread> threads;
            for (int t = 0; t < count; ++t)
                threads.emplace_back([&seen, &name, t] {
                    seen[static_cast<size_t>(t)] = getLogger(name.c_str());
                    logPrint(seen[static_cast<size_t>(t)], "thread line");
                });
            for (std::thread& thread : threads)
                thread.join();
            for (SLogger* logger : seen)
                if (logger != seen[0])
                    return 2;
        } else if (verb == "channel") {
            SLogChannel channel(name.c_str());
            SLogger* first = channel.logger();
            if (first != getLogger(name.c_str()) || channel.logger() != first)
                return 2;
            logPrint(channel.logger(), "%ts", field(step, 2).c_str());
        } else if (verb == "late") {
            std::snprintf(lateText, sizeof lateText, "%s", field(step, 2).c_str());
            lateChannel = new SLogChannel(strdup(name.c_str()));
            std::atexit(printLate);
            lateKept = lateChannel->logger();
        } else if (verb == "time") {
            QxClock::setVirtualClock(true);
            QxClock::setSystemTimeMicroseconds(std::atoll(name.c_str()));
        } else {
            return 3;
        }
    }
    return 0;
}
