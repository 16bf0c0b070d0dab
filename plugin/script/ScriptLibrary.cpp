#include "plugin/script/ScriptLibrary.h"

#include "Include/OutputStuff.h"
#include "plugin/datamngr/CVFDataMngr.h"
#include "plugin/dsm/SDataSourceManager.h"

#include <cstdio>
#include <cstring>
#include <lua.hpp>
#include <string>

namespace {

const char kMetatable[] = "qorix";
const char kNotInitialized[] = "Not initialized DSM";
const char kAlreadyOpened[] = "Source already opened.";
const char kNotSourceId[] = "argument is not a TWAIN source's ID";
const char kNotOpened[] = "Source not opened.";
const char kOpenManagerFirst[] = "The TWAIN data source manager needs to be opened first.";

SDataSourceManager* manager = nullptr;

// Raises Lua's argument error (and does not return) unless the slot holds a DSM userdata.
void checkDsmArgument(lua_State* L, int index) {
    luaL_checktype(L, index, LUA_TUSERDATA);
    if (!luaL_checkudata(L, index, kMetatable))
        luaL_typerror(L, index, kMetatable);
}

void closeManager() {
    if (manager) {
        SDataSourceManager::destroy();
        manager = nullptr;
    }
}

// A script that ends without CloseDSM leaves the facade (and maybe an open source) behind: at
// unload it goes as CloseDSM's would, unheard. Closing a source writes to log channels, so the
// guard that can meet an open source is built once one has opened, after the log registry,
// and therefore goes before it.
class UnloadRelease {
public:
    UnloadRelease() = default;
    UnloadRelease(const UnloadRelease&) = delete;
    UnloadRelease& operator=(const UnloadRelease&) = delete;
    ~UnloadRelease() { closeManager(); }
};

void releaseManagerAtUnload() {
    static UnloadRelease guard;
}

void releaseSourceAtUnload() {
    static UnloadRelease guard;
}

int pushBoolean(lua_State* L, bool value) {
    lua_pushboolean(L, value ? 1 : 0);
    return 1;
}

// A script function called from CallBack while a page is written would pull the source or
// the manager from under the transfer: it fails and touches nothing.
bool refusedDuringPage(lua_State* L, const char* name) {
    if (!Qorix::CVFDataMngr::isWritingPage())
        return false;
    reportFail(L, name);
    return true;
}

int setAppKey(lua_State* L) {
    if (refusedDuringPage(L, "SetAppKey"))
        return pushBoolean(L, false);
    if (lua_gettop(L) > 0 && lua_isstring(L, -1)) {
        copyString(appKeyPath(), lua_tostring(L, -1), kAppKeySize);
        reportOk(L, "SetAppKey");
        return pushBoolean(L, true);
    }
    reportFail(L, "SetAppKey");
    return pushBoolean(L, false);
}

int openDsm(lua_State* L) {
    if (refusedDuringPage(L, "OpenDSM"))
        return pushBoolean(L, false);
    manager = SDataSourceManager::getInstance();
    if (!manager) {
        reportFail(L, "OpenDSM");
        return 0;
    }
    releaseManagerAtUnload();
    lua_newuserdata(L, 1);
    luaL_getmetatable(L, kMetatable);
    lua_setmetatable(L, -2);
    reportOk(L, "OpenDSM");
    return 1;
}

int closeDsm(lua_State* L) {
    checkDsmArgument(L, 1);
    if (refusedDuringPage(L, "CloseDSM"))
        return pushBoolean(L, false);
    closeManager();
    reportOk(L, "CloseDSM");
    return 0;
}

int getSources(lua_State* L) {
    checkDsmArgument(L, 1);
    if (refusedDuringPage(L, "GetSources"))
        return pushBoolean(L, false);
    if (!manager) {
        reportFailWithMessage(L, "GetSources", kNotInitialized);
        return 0;
    }
    std::vector<SSourceRecord> sources = manager->getSources();
    lua_newtable(L);
    for (size_t i = 0; i < sources.size(); ++i) {
        const SSourceRecord& source = sources[i];
        lua_pushnumber(L, static_cast<lua_Number>(i + 1));
        lua_newtable(L);
        lua_pushnumber(L, 1);
        lua_pushnumber(L, static_cast<lua_Number>(source.id));
        lua_settable(L, -3);
        lua_pushnumber(L, 2);
        lua_pushlstring(L, source.productName, strnlen(source.productName, sizeof source.productName));
        lua_settable(L, -3);
        lua_pushnumber(L, 3);
        lua_pushlstring(L, source.manufacturer, strnlen(source.manufacturer, sizeof source.manufacturer));
        lua_settable(L, -3);
        lua_settable(L, -3);
    }
    reportOk(L, "GetSources");
    return 1;
}

int openSource(lua_State* L) {
    checkDsmArgument(L, 1);
    if (refusedDuringPage(L, "OpenSource"))
        return pushBoolean(L, false);
    if (!manager) {
        reportFailWithMessage(L, "OpenSource", kNotInitialized);
        return pushBoolean(L, false);
    }
    if (manager->isSourceOpen()) {
        reportFalseWithMessage(L, "OpenSource", kAlreadyOpened);
        return pushBoolean(L, true);
    }
    if (!lua_isnumber(L, -1)) {
        reportFailWithMessage(L, "OpenSource", kNotSourceId);
        return pushBoolean(L, false);
    }
    // Up to three numbers from the top down; a 0 (or a non-number) in a lower slot ends the
    // reading, and what was read moves down into the id position.
    int top = lua_gettop(L);
    uint32_t taken[3] = {static_cast<uint32_t>(lua_tointeger(L, -1)), 0, 0};
    int count = 1;
    for (int depth = 2; depth <= 3 && top >= depth; ++depth) {
        if (!lua_isnumber(L, -depth) || lua_tointeger(L, -depth) == 0)
            break;
        taken[count++] = static_cast<uint32_t>(lua_tointeger(L, -depth));
    }
    uint32_t values[3] = {0, 0, 0};
    for (int k = 0; k < count; ++k)
        values[k] = taken[count - 1 - k];
    bool opened = manager->openSource(values[0], values[1], static_cast<int32_t>(values[2]));
    if (opened) {
        releaseSourceAtUnload();
        reportOk(L, "OpenSource");
    } else {
        reportFail(L, "OpenSource");
    }
    return pushBoolean(L, opened);
}

int closeSource(lua_State* L) {
    checkDsmArgument(L, 1);
    if (refusedDuringPage(L, "CloseSource"))
        return pushBoolean(L, false);
    if (!manager) {
        reportFailWithMessage(L, "CloseSource", kNotInitialized);
        return pushBoolean(L, false);
    }
    if (!manager->isSourceOpen()) {
        reportFailWithMessage(L, "CloseSource", kNotOpened);
        return pushBoolean(L, false);
    }
    bool closed = manager->closeSource();
    if (closed)
        reportOk(L, "CloseSource");
    else
        reportFail(L, "CloseSource");
    return pushBoolean(L, closed);
}

int queryNextFile(lua_State* L) {
    checkDsmArgument(L, 1);
    if (refusedDuringPage(L, "QueryNextFile"))
        return pushBoolean(L, false);
    if (!manager) {
        reportFailWithMessage(L, "QueryNextFile", kOpenManagerFirst);
        return pushBoolean(L, false);
    }
    if (!manager->isSourceOpen()) {
        reportFailWithMessage(L, "QueryNextFile", kNotOpened);
        return pushBoolean(L, false);
    }
    bool next = manager->queryNextFile();
    if (next)
        reportOk(L, "QueryNextFile");
    else
        reportFalse(L, "QueryNextFile");
    return pushBoolean(L, next);
}

int getImageFile(lua_State* L) {
    checkDsmArgument(L, 1);
    if (refusedDuringPage(L, "GetImageFile"))
        return pushBoolean(L, false);
    if (!manager) {
        reportFailWithMessage(L, "GetImageFile", kOpenManagerFirst);
        return pushBoolean(L, false);
    }
    if (!manager->isSourceOpen()) {
        reportFailWithMessage(L, "GetImageFile", kNotOpened);
        return pushBoolean(L, false);
    }
    int result = -1;
    try {
        std::string path;
        if (lua_isstring(L, -1)) {
            size_t length = 0;
            const char* text = lua_tolstring(L, -1, &length);
            path.assign(text, length);
            lua_pop(L, 1);
        }
        result = manager->getImageFile(L, path);
    } catch (...) {
        result = -1;
    }
    if (result == 0)
        reportOk(L, "GetImageFile");
    else if (result < 0)
        reportFail(L, "GetImageFile");
    else
        reportFalse(L, "GetImageFile");
    return pushBoolean(L, result == 0);
}

int dsmGc(lua_State*) {
    return 0;
}

int dsmToString(lua_State* L) {
    lua_pushfstring(L, "TWAIN DSM: %p", lua_touserdata(L, 1));
    return 1;
}

// Every function keeps C++ exceptions inside; Lua's own errors pass as Lua errors.
template <lua_CFunction F>
int guarded(lua_State* L) {
    bool failed = false;
    int results = 0;
    try {
        results = F(L);
    } catch (...) {
        failed = true;
    }
    if (failed)
        return pushBoolean(L, false);
    return results;
}

const luaL_Reg library[] = {
    {"SetAppKey", guarded<setAppKey>},
    {"OpenDSM", guarded<openDsm>},
    {"CloseDSM", guarded<closeDsm>},
    {"GetSources", guarded<getSources>},
    {"OpenSource", guarded<openSource>},
    {"CloseSource", guarded<closeSource>},
    {"GetImageFile", guarded<getImageFile>},
    {"QueryNextFile", guarded<queryNextFile>},
    {nullptr, nullptr},
};

const luaL_Reg metamethods[] = {
    {"__gc", dsmGc},
    {"__tostring", dsmToString},
    {nullptr, nullptr},
};

} // namespace

int register_in_engine(lua_State* L) {
    luaL_openlib(L, "qorix", library, 0);
    luaL_newmetatable(L, kMetatable);
    luaL_openlib(L, nullptr, metamethods, 0);
    lua_pushliteral(L, "__index");
    lua_pushvalue(L, -3);
    lua_rawset(L, -3);
    lua_pushliteral(L, "__metatable");
    lua_pushvalue(L, -3);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    int top = lua_gettop(L);
    if (luaL_loadstring(L, "OpenDSM2 = qorix.OpenDSM\n") == 0)
        lua_pcall(L, 0, 0, 0);
    lua_settop(L, top);
    std::fputs("registered - QORIX plug-in\n", stdout);
    std::fflush(stdout);
    return 0;
}
