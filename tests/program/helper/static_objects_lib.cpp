// A small shared library holding the program's static objects, built with their trace, so
// a test can load and unload it and read the order in which they were built and destroyed.

#include "program/StaticObjectTrace.h"
#include "framework/threads/STime.h"

#define QX_EXPORT extern "C" __attribute__((visibility("default")))

// Stands for an object built on first use during the run, like the log-channel registry.
QX_EXPORT void qxTouchFirstUse() {
    static VantrelFramework::StaticObjectTrace firstUse("firstUse");
}

QX_EXPORT double qxClockFrequency() {
    return VantrelFramework::clockFrequency;
}
