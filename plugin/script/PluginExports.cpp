// The plug-in library's own unit; its export, register_in_engine, comes from the script library.
#include "plugin/script/ScriptLibrary.h"
