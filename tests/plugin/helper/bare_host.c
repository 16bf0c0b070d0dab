/* A scan host that links only Lua and libdl, as a host that has no log library of its own.
 * Each round makes a Lua state, loads the plug-in, registers it, runs every script given,
 * closes the state and unloads the plug-in. After the last round it writes which of the
 * plug-in and its log library are still mapped.
 *
 *   bare_host <plug-in> <rounds> <script>...
 *
 * Exit 0 when every load, registration and unload worked (a script's Lua error is written
 * and ignored), 1 otherwise. */
#include <dlfcn.h>
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int isMapped(const char* fragment) {
    FILE* maps = fopen("/proc/self/maps", "r");
    char line[4096];
    int found = 0;
    if (!maps)
        return -1;
    while (!found && fgets(line, sizeof line, maps))
        found = strstr(line, fragment) != NULL;
    fclose(maps);
    return found;
}

static int runRound(const char* plugin, int scripts, char** script) {
    typedef int (*RegisterFunction)(lua_State*);
    lua_State* L = luaL_newstate();
    void* library;
    RegisterFunction registerInEngine;
    int i;
    if (!L)
        return 0;
    luaL_openlibs(L);
    library = dlopen(plugin, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "bare_host: %s\n", dlerror());
        lua_close(L);
        return 0;
    }
    registerInEngine = (RegisterFunction)dlsym(library, "register_in_engine");
    if (!registerInEngine) {
        fprintf(stderr, "bare_host: no register_in_engine\n");
        lua_close(L);
        dlclose(library);
        return 0;
    }
    registerInEngine(L);
    lua_settop(L, 0);
    for (i = 0; i < scripts; ++i) {
        char name[32];
        snprintf(name, sizeof name, "=script %d", i + 1);
        if (luaL_loadbuffer(L, script[i], strlen(script[i]), name) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
            fprintf(stderr, "bare_host: script error: %s\n", lua_tostring(L, -1));
            lua_settop(L, 0);
        }
    }
    lua_close(L);
    if (dlclose(library) != 0) {
        fprintf(stderr, "bare_host: %s\n", dlerror());
        return 0;
    }
    return 1;
}

int main(int argc, char** argv) {
    int rounds;
    int round;
    if (argc < 3) {
        fprintf(stderr, "usage: bare_host <plug-in> <rounds> <script>...\n");
        return 1;
    }
    rounds = atoi(argv[2]);
    for (round = 0; round < rounds; ++round)
        if (!runRound(argv[1], argc - 3, argv + 3))
            return 1;
    printf("plug-in mapped: %d\n", isMapped("libqorix"));
    printf("log4cplus mapped: %d\n", isMapped("liblog4cplus"));
    return 0;
}
