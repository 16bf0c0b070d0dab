// The plug-in's composition root: the program's own static objects of every layer, all in this
// one unit so that they are built in the order written here at load and destroyed in the
// reverse order at unload. Objects built on first use (the log-channel registry, the
// debug-console logger) register later and so go first at unload, while the locks and modules
// below still exist. Programs without the plug-in get each layer's defaults instead
// (framework/modules/SFrameworkDefaults.cpp, trisk/sdk/STriskDefaults.cpp,
// transport/usb/enum/SUSBDefaults.cpp); this unit defines every symbol they do, so they stay out
// of the plug-in's link.

#include "program/StaticObjects.h"

#include "framework/modules/SModules.h"
#include "framework/sync/SSafeCriticalSection.h"
#include "framework/threads/STime.h"
#include "transport/usb/enum/SUSBDeviceHandle.h"
#include "trisk/sdk/STriskDefaults.h"
#include "trisk/sdk/STriskModule.h"
#include "trisk/sdk/STriskTypes.h"

#ifdef QX_STATIC_OBJECT_TRACE
#include "program/StaticObjectTrace.h"
#define QX_TRACE_POINT(name) static StaticObjectTrace traceAfter_##name(#name)
#else
#define QX_TRACE_POINT(name)
#endif

namespace VantrelFramework {

// 1. The performance-counter frequency, before anything reads the microsecond clock.
double clockFrequency = readClockFrequency();
QX_TRACE_POINT(clockFrequency);

// 2. The crypto layer, started before anything can open a crypto session and finalised last
// but one, after every scan session has let go of its keys.
static TriskSDK::STriskModule triskModule;
QX_TRACE_POINT(STriskModule);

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

// 7. The empty default USB records.
const USBSDK::SUSBDescriptorInfo USBSDK::emptyDescriptorInfo;
const SString USBSDK::emptyUSBString;
const USBSDK::SUSBPropertyMap USBSDK::emptyPropertyMap;
QX_TRACE_POINT(emptyUSBRecords);

// 8. The scan sessions' cancel callback.
QORIXSDK::SmCallback QORIXSDK::smCallback;
QX_TRACE_POINT(SmCallback);

} // namespace VantrelFramework
