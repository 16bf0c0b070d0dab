#pragma once

#include <string>

namespace QorixHost {

// Sets up log4cplus for the process: from a properties file, into a log file, or (neither
// given) with a null appender so that the plug-in's error lines go nowhere but standard error.
bool configureHostLogging(const std::string& configFile, const std::string& logFile, std::string& error);

} // namespace QorixHost
