#include "bench/scan/InProcessHost.h"

#include "host/HostLibrary.h"
#include "host/HostLogging.h"

#include <cstdlib>
#include <dlfcn.h>
#include <log4cplus/initializer.h>
#include <lua.hpp>

namespace ScanBench {

namespace {

const char kScript[] = "local dsm = qorix.OpenDSM()\n"
                       "assert(qorix.OpenSource(dsm, 1, 60000))\n"
                       "bench.start()\n"
                       "local written = qorix.GetImageFile(dsm, '/dev/null')\n"
                       "bench.stop()\n"
                       "assert(written)\n"
                       "qorix.CloseDSM(dsm)\n";

struct Measure {
    ThreadMeter meter;
    ThreadFigures* figures = nullptr;
};

int benchStart(lua_State* L) {
    static_cast<Measure*>(lua_touserdata(L, lua_upvalueindex(1)))->meter.start();
    return 0;
}

int benchStop(lua_State* L) {
    Measure* m = static_cast<Measure*>(lua_touserdata(L, lua_upvalueindex(1)));
    *m->figures = m->meter.stop();
    return 0;
}

void openBenchLibrary(lua_State* L, Measure& measure) {
    lua_newtable(L);
    lua_pushlightuserdata(L, &measure);
    lua_pushcclosure(L, benchStart, 1);
    lua_setfield(L, -2, "start");
    lua_pushlightuserdata(L, &measure);
    lua_pushcclosure(L, benchStop, 1);
    lua_setfield(L, -2, "stop");
    lua_setglobal(L, "bench");
}

} // namespace

bool InProcessHost::setUpProcess(std::string& error) {
    static log4cplus::Initializer initializer;
    return QorixHost::configureHostLogging("", "", error);
}

InProcessHost::InProcessHost() {
    std::string error;
    m_ready = m_watcher.start(error);
}

bool InProcessHost::scanPage(const std::string& pluginPath, const std::string& registryFile,
                             const std::string& hostExe, ThreadFigures& figures, std::string& error) {
    setenv("QX_REGISTRY_FILE", registryFile.c_str(), 1);
    setenv("QX_HOST_EXE", hostExe.c_str(), 1);
    lua_State* L = luaL_newstate();
    if (L == nullptr) {
        error = "no Lua state";
        return false;
    }
    luaL_openlibs(L);
    QorixHost::openHostLibrary(L, m_watcher);
    Measure measure;
    measure.figures = &figures;
    openBenchLibrary(L, measure);

    void* plugin = dlopen(pluginPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    using RegisterFunction = int (*)(lua_State*);
    RegisterFunction registerInEngine =
        plugin ? reinterpret_cast<RegisterFunction>(dlsym(plugin, "register_in_engine")) : nullptr;
    bool ok = registerInEngine != nullptr;
    if (!ok) {
        error = "cannot load the plug-in " + pluginPath;
    } else {
        registerInEngine(L);
        lua_settop(L, 0);
        ok = luaL_dostring(L, kScript) == 0;
        if (!ok) {
            const char* message = lua_tostring(L, -1);
            error = std::string("the scan script failed: ") + (message ? message : "?");
        }
    }
    // The state may hold the plug-in's userdata: closed while the plug-in is still mapped.
    lua_close(L);
    if (plugin)
        dlclose(plugin);
    return ok;
}

} // namespace ScanBench
