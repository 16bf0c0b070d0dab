#pragma once

#include <cstddef>

// What the script hears: status and progress texts through the script's global CallBack, and
// error keys on standard error and in the host's log.

struct lua_State;

// Size of the buffers that hold a status text and the chunk that carries it.
constexpr size_t kScriptTextSize = 2000;

// strlcpy: copies at most size - 1 characters, terminates when size > 0, returns strlen(src).
size_t copyString(char* dst, const char* src, size_t size);
// strlcat: returns the length the whole would have had (min(strlen(dst), size) + strlen(src)).
size_t appendString(char* dst, const char* src, size_t size);

// Runs "CallBack('" + text + "')" in the state; the text arrives unchanged (apostrophes and
// backslashes are escaped). A chunk over 1999 characters is reported as "String too long" and
// not run. Load and run errors are dropped; the stack top is left as it was.
void runScriptCallback(lua_State* L, const char* text);

void reportOk(lua_State* L, const char* name);
void reportFail(lua_State* L, const char* name);
void reportFailWithMessage(lua_State* L, const char* name, const char* reason);
void reportFalseWithMessage(lua_State* L, const char* name, const char* reason);
void reportFalse(lua_State* L, const char* name);

// "Error:" + key [+ " \"" + trimmed detail + "\""] to standard error and at level 40000 to the
// host's logger, then a 500 ms pause. detail may be null.
void reportError(const char* key, const char* detail);
