// Static objects of the plug-in's own layers; they live in the program's static-object unit
// (StaticObjects.cpp), built into the plug-in only.
#pragma once

#include "qorix/session/SmCallback.h"

namespace VantrelFramework {
namespace QORIXSDK {

// The cancel callback that every scan session is given.
extern SmCallback smCallback;

} // namespace QORIXSDK
} // namespace VantrelFramework
