#include "host/HostLibrary.h"

#include "host/CancelWatcher.h"

#include <lua.hpp>

namespace QorixHost {

namespace {

int hostCancel(lua_State* L) {
    auto* watcher = static_cast<CancelWatcher*>(lua_touserdata(L, lua_upvalueindex(1)));
    lua_pushboolean(L, watcher && watcher->cancel());
    return 1;
}

} // namespace

void openHostLibrary(lua_State* L, CancelWatcher& watcher) {
    lua_newtable(L);
    lua_pushlightuserdata(L, &watcher);
    lua_pushcclosure(L, hostCancel, 1);
    lua_setfield(L, -2, "cancel");
    lua_pushstring(L, watcher.eventName().c_str());
    lua_setfield(L, -2, "cancel_event");
    lua_setglobal(L, "host");
}

} // namespace QorixHost
