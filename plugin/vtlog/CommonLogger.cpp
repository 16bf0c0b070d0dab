#include "plugin/vtlog/vtlog.h"

// The host configures log4cplus (root level and appenders); this logger inherits them.
log4cplus::Logger CommonLogger() {
    return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("CommonLogger"));
}
