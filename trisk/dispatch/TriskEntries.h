// The fifteen dispatch entries: each decodes its word at every call, checks the engine of the
// family and calls the family's wrapper.
#pragma once

#include <cstdint>

#include "trisk/TriskApi.h"

// The fifteen family entries every session starts with.
void trisk_fillDispatch(TRISK_DISPATCH* dispatch);
