#include "plugin/vtlog/vtlog.h"

#include "platform/dl/DynamicLibrary.h"

namespace {

// log4cplus starts its thread pool when it loads. A host that does not use log4cplus itself
// would unload it with this library while those threads may still run its code, so once this
// library has brought it in it stays until the process ends.
bool keepLog4cplusLoaded() {
    HMODULE module = nullptr;
    return GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                              reinterpret_cast<const char*>(&log4cplus::Logger::getRoot), &module) != 0;
}

[[maybe_unused]] const bool log4cplusPinned = keepLog4cplusLoaded();

} // namespace

// The host configures log4cplus (root level and appenders); this logger inherits them.
log4cplus::Logger CommonLogger() {
    return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("CommonLogger"));
}
