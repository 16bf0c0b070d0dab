#pragma once

// Test build only: records the building and destruction of the program's static objects,
// with the module counters at that moment, as lines appended to the file named by
// QX_STATIC_TRACE_FILE.

#include "framework/modules/SModules.h"
#include "trisk/sdk/STriskModule.h"

#include <cstdio>
#include <cstdlib>

namespace VantrelFramework {

inline void writeStaticObjectTrace(char sign, const char* name) {
    const char* path = std::getenv("QX_STATIC_TRACE_FILE");
    if (!path)
        return;
    if (std::FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%c%s trisk=%u net=%u usb=%u\n", sign, name, TriskSDK::STriskModule::referenceCount(),
                     SNetLayer::referenceCount(), SUSBLayer::referenceCount());
        std::fclose(f);
    }
}

class StaticObjectTrace {
public:
    explicit StaticObjectTrace(const char* n)
        : name(n) {
        writeStaticObjectTrace('+', name);
    }
    ~StaticObjectTrace() { writeStaticObjectTrace('-', name); }

private:
    const char* name;
};

} // namespace VantrelFramework
