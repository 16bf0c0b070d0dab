#pragma once

struct lua_State;

namespace QorixHost {

class CancelWatcher;

// Installs the global table "host" for scripts: host.cancel() sets the cancel event as Ctrl-C
// does and returns true when it was set.
void openHostLibrary(lua_State* L, CancelWatcher& watcher);

} // namespace QorixHost
