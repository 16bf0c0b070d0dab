// Where the conformance tests find the published vector files, and what becomes of a test whose
// file is absent. A build given QX_VECTORS_DIR must have every file there: an absent one fails
// its test. Without it the tests read the default folder (QX_VECTORS_DEFAULT_DIR) and skip
// when a file is not there, so that a checkout without the vectors still builds and tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace vectors {

inline std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// True when the build was given its vector folder, whose files must then all be there.
inline bool required() {
    return !environment("QX_VECTORS_DIR").empty();
}

inline std::string folder() {
    return required() ? environment("QX_VECTORS_DIR") : environment("QX_VECTORS_DEFAULT_DIR");
}

// The full path of a vector file, or "" when it is absent.
inline std::string path(const std::string& relative) {
    const std::string dir = folder();
    if (dir.empty())
        return "";
    const std::string full = dir + "/" + relative;
    std::ifstream probe(full);
    return probe ? full : "";
}

// The first line of the message of a test whose file is absent; scripts/test.sh counts the
// skipped tests by the line's start.
inline std::string absence() {
    if (required())
        return "vector file missing under QX_VECTORS_DIR=" + folder() + ":";
    if (folder().empty())
        return "conformance vectors not found: QX_VECTORS_DIR is not set";
    return "conformance vectors not found: QX_VECTORS_DIR is not set and the default folder " + folder() +
           " lacks their files";
}

} // namespace vectors

// Ends the test whose vector file is absent (stream the file's name after it): a failure when
// the build was given QX_VECTORS_DIR, a skip otherwise.
#define QX_VECTORS_MISSING()                                                                                 \
    return GTEST_MESSAGE_(::vectors::absence().c_str(), ::vectors::required()                                \
                                                            ? ::testing::TestPartResult::kFatalFailure       \
                                                            : ::testing::TestPartResult::kSkip)
