#include "host/HostLogging.h"

#include <fstream>
#include <log4cplus/configurator.h>
#include <log4cplus/fileappender.h>
#include <log4cplus/layout.h>
#include <log4cplus/logger.h>
#include <log4cplus/loglevel.h>
#include <log4cplus/nullappender.h>

#include <memory>

namespace QorixHost {

bool configureHostLogging(const std::string& configFile, const std::string& logFile, std::string& error) {
    try {
        log4cplus::Logger root = log4cplus::Logger::getRoot();
        if (!configFile.empty()) {
            std::ifstream probe(configFile);
            if (!probe) {
                error = "cannot read the log configuration " + configFile;
                return false;
            }
            log4cplus::PropertyConfigurator::doConfigure(LOG4CPLUS_STRING_TO_TSTRING(configFile));
            return true;
        }
        root.setLogLevel(log4cplus::ALL_LOG_LEVEL);
        if (logFile.empty()) {
            root.addAppender(log4cplus::SharedAppenderPtr(new log4cplus::NullAppender()));
            return true;
        }
        {
            std::ofstream probe(logFile, std::ios::app);
            if (!probe) {
                error = "cannot open the log file " + logFile;
                return false;
            }
        }
        log4cplus::SharedAppenderPtr file(
            new log4cplus::FileAppender(LOG4CPLUS_STRING_TO_TSTRING(logFile), std::ios_base::app));
        file->setLayout(std::unique_ptr<log4cplus::Layout>(
            new log4cplus::PatternLayout(LOG4CPLUS_TEXT("%D{%Y-%m-%d %H:%M:%S.%q} %-5p %c - %m%n"))));
        root.addAppender(file);
        return true;
    } catch (const std::exception& e) {
        error = std::string("log set-up failed: ") + e.what();
        return false;
    }
}

} // namespace QorixHost
