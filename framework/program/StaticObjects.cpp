// The program's own static objects, all in this one unit so that they are built in the order
// written here at load and destroyed in the reverse order at unload. Objects built on first use
// (the log-channel registry, the debug-console logger) register later and so go first at
// unload, while the locks and modules below still exist.

#include "framework/program/SModules.h"
#include "framework/sync/SSafeCriticalSection.h"
#include "framework/threads/STime.h"
#include "trisk/sdk/STriskTypes.h"

#ifdef QX_PROGRAM_PLUGIN
// The plug-in builds this unit itself with the members of its later layers; the framework's
// own copy then stays out of the link, as the plug-in's defines every symbol it does.
#include "framework/program/SProgramObjects.h"
#include "trisk/sdk/STriskModule.h"
#include "transport/usb/enum/SUSBDeviceHandle.h"
#endif

#ifdef QX_STATIC_OBJECT_TRACE
#include "framework/program/StaticObjectTrace.h"
#define QX_TRACE_POINT(name) static StaticObjectTrace traceAfter_##name(#name)
#else
#define QX_TRACE_POINT(name)
#endif

namespace VantrelFramework {

// 1. The performance-counter frequency, before anything reads the microsecond clock.
double clockFrequency = readClockFrequency();
QX_TRACE_POINT(clockFrequency);

#ifdef QX_PROGRAM_PLUGIN
// 2. The crypto layer, started before anything can open a crypto session and finalised last
// but one, after every scan session has let go of its keys.
static TriskSDK::STriskModule triskModule;
QX_TRACE_POINT(STriskModule);
#endif

// 3. The crypto sessions' mapping records.
const TriskSDK::STriskMapping TriskSDK::defaultAsymmetricMapping(TRISK_TYPE_ASYMMETRIC, TRISK_ALG_ECDH, 0, 0,
                                                                 208, TRISK_ENGINE_CORE);
const TriskSDK::STriskMapping TriskSDK::derivedKeyMapping(TRISK_TYPE_CIPHER, TRISK_ALG_AES, TRISK_MODE_CBC,
                                                          TRISK_PAD_PKCS, 192, TRISK_ENGINE_CORE);
const TriskSDK::STriskMapping TriskSDK::symmetricUnwrapMapping(TRISK_TYPE_CIPHER, TRISK_ALG_AES,
                                                               TRISK_MODE_CBC, TRISK_PAD_PKCS, 192,
                                                               TRISK_ENGINE_CORE);
QX_TRACE_POINT(triskMappings);

// 4. The network layer.
static SNetModule netModule;
QX_TRACE_POINT(SNetModule);

// 5. The USB layer.
static SUSBModule usbModule;
QX_TRACE_POINT(SUSBModule);

// 6. The process-wide sections, after the modules: nothing that starts a module may log.
SSafeCriticalSection unenteredLock;
QX_TRACE_POINT(unenteredLock);
SSafeCriticalSection logRegistryLock;
QX_TRACE_POINT(logRegistryLock);
SSafeCriticalSection dmPortLock;
QX_TRACE_POINT(dmPortLock);

#ifdef QX_PROGRAM_PLUGIN
// 7. The empty default USB records.
const USBSDK::SUSBDescriptorInfo USBSDK::emptyDescriptorInfo;
const SString USBSDK::emptyUSBString;
const USBSDK::SUSBPropertyMap USBSDK::emptyPropertyMap;
QX_TRACE_POINT(emptyUSBRecords);

// 8. The scan sessions' cancel callback.
QORIXSDK::SmCallback QORIXSDK::smCallback;
QX_TRACE_POINT(SmCallback);
#endif

} // namespace VantrelFramework
