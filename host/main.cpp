// qorix-host: the stand-in scan host. It owns the Lua state, the cancel event and log4cplus,
// loads the plug-in, registers it once and runs one script.
#include "host/CancelWatcher.h"
#include "host/HostLibrary.h"
#include "host/HostLogging.h"
#include "host/HostOptions.h"

#include <cstdio>
#include <dlfcn.h>
#include <log4cplus/initializer.h>
#include <lua.hpp>
#include <string>

using namespace QorixHost;

namespace {

constexpr const char* kPrefix = "qorix-host: ";

void complain(const std::string& text) {
    std::fprintf(stderr, "%s%s\n", kPrefix, text.c_str());
    std::fflush(stderr);
}

int traceback(lua_State* L) {
    if (!lua_isstring(L, 1))
        return 1;
    lua_getglobal(L, "debug");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return 1;
    }
    lua_getfield(L, -1, "traceback");
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 2);
        return 1;
    }
    lua_pushvalue(L, 1);
    lua_pushinteger(L, 2);
    lua_call(L, 2, 1);
    return 1;
}

// Runs the script with arg[] set as the stand-alone Lua interpreter does; false on a Lua error.
bool runScript(lua_State* L, const HostOptions& options) {
    lua_createtable(L, static_cast<int>(options.scriptArgs.size()), 1);
    lua_pushstring(L, options.script.c_str());
    lua_rawseti(L, -2, 0);
    for (size_t i = 0; i < options.scriptArgs.size(); ++i) {
        lua_pushstring(L, options.scriptArgs[i].c_str());
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    lua_setglobal(L, "arg");

    lua_pushcfunction(L, traceback);
    int handler = lua_gettop(L);
    if (luaL_loadfile(L, options.script.c_str()) != 0) {
        const char* message = lua_tostring(L, -1);
        complain(std::string("cannot load script: ") + (message ? message : "(no message)"));
        lua_settop(L, handler - 1);
        return false;
    }
    for (const std::string& a : options.scriptArgs)
        lua_pushstring(L, a.c_str());
    if (lua_pcall(L, static_cast<int>(options.scriptArgs.size()), 0, handler) != 0) {
        const char* message = lua_tostring(L, -1);
        complain(std::string("script error: ") + (message ? message : "(error object is not a string)"));
        lua_settop(L, handler - 1);
        return false;
    }
    lua_settop(L, handler - 1);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    HostOptions options;
    std::string error;
    if (!parseHostOptions(argc, argv, options, error)) {
        complain(error);
        std::fputs(hostUsage(), stderr);
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(hostUsage(), stdout);
        return kExitOk;
    }
    if (options.pluginPath.empty())
        options.pluginPath = defaultPluginPath();
    // A bare file name would send dlopen through the library search path instead of the
    // current folder the user meant.
    if (options.pluginPath.find('/') == std::string::npos)
        options.pluginPath = "./" + options.pluginPath;

    log4cplus::Initializer logInitializer;
    if (!configureHostLogging(options.logConfig, options.logFile, error)) {
        complain(error);
        return kExitSetupError;
    }

    CancelWatcher watcher;
    if (!watcher.start(error)) {
        complain(error);
        return kExitSetupError;
    }

    lua_State* L = luaL_newstate();
    if (!L) {
        complain("cannot create the Lua state");
        return kExitSetupError;
    }
    luaL_openlibs(L);
    openHostLibrary(L, watcher);

    void* plugin = dlopen(options.pluginPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!plugin) {
        const char* why = dlerror();
        complain("cannot load the plug-in " + options.pluginPath + ": " + (why ? why : "unknown reason"));
        lua_close(L);
        return kExitPluginError;
    }
    using RegisterFunction = int (*)(lua_State*);
    auto registerInEngine = reinterpret_cast<RegisterFunction>(dlsym(plugin, "register_in_engine"));
    if (!registerInEngine) {
        complain("the plug-in " + options.pluginPath + " has no register_in_engine");
        lua_close(L);
        dlclose(plugin);
        return kExitPluginError;
    }
    registerInEngine(L);
    lua_settop(L, 0);

    bool ok = runScript(L, options);
    std::fflush(stdout);

    // The state may still hold the plug-in's userdata and its metatable: close it while the
    // plug-in's code is still mapped.
    lua_close(L);
    watcher.stop();
    dlclose(plugin);
    return ok ? kExitOk : kExitScriptError;
}
