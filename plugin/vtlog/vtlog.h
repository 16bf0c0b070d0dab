#pragma once

#include <log4cplus/logger.h>

// The host's log library: the logger that the host configures and the plug-in writes to.
#define QX_VTLOG_API __attribute__((visibility("default")))

QX_VTLOG_API log4cplus::Logger CommonLogger();
