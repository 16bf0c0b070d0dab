#pragma once

// The scan host inside the bench process, so that the process's allocator and the host
// thread's own counters see the plug-in at work: the host program's cancel event, its Lua 5.1
// state with the standard libraries and the "host" table, the plug-in loaded, registered and
// unloaded per page, as one run of the host program does.

#include "bench/scan/ThreadMeter.h"
#include "host/CancelWatcher.h"

#include <string>

namespace ScanBench {

class InProcessHost {
public:
    // Once per process, before the first host: log4cplus as the host program sets it up.
    static bool setUpProcess(std::string& error);

    InProcessHost();
    bool ready() const { return m_ready; }

    // With the registry file and the host executable's folder given: opens source 1 of the
    // registry, writes its page to /dev/null and closes the manager. figures covers the
    // GetImageFile call alone. False with the reason when anything failed.
    bool scanPage(const std::string& pluginPath, const std::string& registryFile, const std::string& hostExe,
                  ThreadFigures& figures, std::string& error);

private:
    QorixHost::CancelWatcher m_watcher;
    bool m_ready = false;
};

} // namespace ScanBench
