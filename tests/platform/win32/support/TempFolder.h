#pragma once

#include <cstdlib>
#include <string>
#include <unistd.h>

// A folder of a test's own under /tmp, removed with everything in it when the test ends.
class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/qx_win32_XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::string path;
};
