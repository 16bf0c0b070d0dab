#pragma once

struct lua_State;

#define QX_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

// The plug-in's only export: installs the script library "qorix" and the global OpenDSM2.
QX_PLUGIN_EXPORT int register_in_engine(lua_State* L);
