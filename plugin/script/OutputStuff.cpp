#include "Include/OutputStuff.h"

#include "platform/clock/Clock.h"
#include "plugin/vtlog/vtlog.h"

#include <boost/algorithm/string/trim.hpp>
#include <cstdio>
#include <cstring>
#include <lua.hpp>
#include <string>

namespace {

const char kChunkStart[] = "CallBack('";
const char kChunkEnd[] = "')";
const char kLogLocation[] = "OutputStuff.h";
constexpr log4cplus::LogLevel kErrorLevel = 40000;

// appendString with the text written as the inside of a single-quoted Lua string.
size_t appendEscaped(char* dst, const char* src, size_t size) {
    size_t length = strnlen(dst, size);
    size_t whole = length;
    for (const char* p = src; *p; ++p) {
        bool escape = *p == '\'' || *p == '\\';
        size_t need = escape ? 2 : 1;
        if (whole + need < size) {
            if (escape)
                dst[whole] = '\\';
            dst[whole + need - 1] = *p;
            dst[whole + need] = '\0';
        } else if (whole < size) {
            dst[whole] = '\0';
            size = whole; // nothing more fits: later characters only count
        }
        whole += need;
    }
    return whole;
}

void buildAndRun(lua_State* L, const char* name, const char* status, const char* separator,
                 const char* reason) {
    char text[kScriptTextSize];
    copyString(text, name, sizeof text);
    appendString(text, status, sizeof text);
    if (reason) {
        appendString(text, separator, sizeof text);
        appendString(text, reason, sizeof text);
    }
    runScriptCallback(L, text);
}

} // namespace

size_t copyString(char* dst, const char* src, size_t size) {
    size_t length = std::strlen(src);
    if (size > 0) {
        size_t n = length < size - 1 ? length : size - 1;
        std::memcpy(dst, src, n);
        dst[n] = '\0';
    }
    return length;
}

size_t appendString(char* dst, const char* src, size_t size) {
    size_t length = strnlen(dst, size);
    size_t srcLength = std::strlen(src);
    if (length < size) {
        size_t room = size - length - 1;
        size_t n = srcLength < room ? srcLength : room;
        std::memcpy(dst + length, src, n);
        dst[length + n] = '\0';
    }
    return length + srcLength;
}

void runScriptCallback(lua_State* L, const char* text) {
    int top = lua_gettop(L);
    char chunk[kScriptTextSize] = {};
    copyString(chunk, kChunkStart, sizeof chunk);
    bool fits = true;
    if (appendEscaped(chunk, text ? text : "", sizeof chunk) >= sizeof chunk) {
        reportError("String too long", nullptr);
        fits = false;
    }
    if (appendString(chunk, kChunkEnd, sizeof chunk) >= sizeof chunk) {
        reportError("String too long", nullptr);
        fits = false;
    }
    if (fits && luaL_loadstring(L, chunk) == 0)
        lua_pcall(L, 0, LUA_MULTRET, 0);
    lua_settop(L, top);
}

void reportOk(lua_State* L, const char* name) {
    buildAndRun(L, name, ":OK", nullptr, nullptr);
}

void reportFail(lua_State* L, const char* name) {
    buildAndRun(L, name, ":FAIL", nullptr, nullptr);
}

void reportFailWithMessage(lua_State* L, const char* name, const char* reason) {
    buildAndRun(L, name, ":FAIL", " - ", reason ? reason : "");
}

void reportFalseWithMessage(lua_State* L, const char* name, const char* reason) {
    buildAndRun(L, name, ":FALSE", " - ", reason ? reason : "");
}

void reportFalse(lua_State* L, const char* name) {
    buildAndRun(L, name, ":FALSE", nullptr, nullptr);
}

void reportError(const char* key, const char* detail) {
    try {
        std::string line = std::string("Error:") + (key ? key : "");
        if (detail) {
            std::string trimmed(detail);
            boost::algorithm::trim(trimmed);
            line += " \"" + trimmed + "\"";
        }
        std::fprintf(stderr, "%s\n", line.c_str());
        log4cplus::Logger logger = CommonLogger();
        if (logger.isEnabledFor(kErrorLevel))
            logger.forcedLog(kErrorLevel, LOG4CPLUS_STRING_TO_TSTRING(line), kLogLocation, __LINE__);
    } catch (...) {
        // The report is best effort; the pause below still paces the caller.
    }
    std::fflush(stderr);
    Sleep(500);
}
