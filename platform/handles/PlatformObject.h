#pragma once

// Kernel-style objects that the stand-ins hand out as opaque handles. Every live object is
// registered in one process-wide table, so a close of a handle that is not (or no longer)
// live fails cleanly instead of touching freed memory.

class QxPlatformObject {
public:
    virtual ~QxPlatformObject();
};

// Registers the object and returns it as a handle value.
void* qxRegisterObject(QxPlatformObject* object);
// The live object behind the handle, or null.
QxPlatformObject* qxLookupObject(void* handle);
// Calls visit(object, context) under the table's lock when the handle is live, so the object
// cannot be destroyed meanwhile; false when it is not live.
bool qxVisitObject(void* handle, void (*visit)(QxPlatformObject* object, void* context), void* context);
// Unregisters and deletes the object; false when the handle is not live.
bool qxDestroyObject(void* handle);
// Number of live objects (for tests that look for leaks).
unsigned qxLiveObjectCount();
