// The framework's own static objects for programs without the plug-in, in the plug-in's order.
// In the plug-in they are built with the program's other static objects (program/), and this
// unit stays out of the link.

#include "framework/modules/SModules.h"
#include "framework/sync/SSafeCriticalSection.h"
#include "framework/threads/STime.h"

namespace VantrelFramework {

double clockFrequency = readClockFrequency();

static SNetModule netModule;
static SUSBModule usbModule;

SSafeCriticalSection unenteredLock;
SSafeCriticalSection logRegistryLock;
SSafeCriticalSection dmPortLock;

} // namespace VantrelFramework
