#include "platform/handles/PlatformObject.h"

#include <mutex>
#include <unordered_set>

namespace {

struct ObjectTable {
    std::mutex mutex;
    std::unordered_set<void*> live;
};

// Never destroyed: handles may be closed by other static objects' destructors at unload.
ObjectTable& table() {
    static ObjectTable* t = new ObjectTable;
    return *t;
}

} // namespace

QxPlatformObject::~QxPlatformObject() {}

void* qxRegisterObject(QxPlatformObject* object) {
    if (!object)
        return nullptr;
    ObjectTable& t = table();
    std::lock_guard<std::mutex> guard(t.mutex);
    t.live.insert(object);
    return object;
}

QxPlatformObject* qxLookupObject(void* handle) {
    ObjectTable& t = table();
    std::lock_guard<std::mutex> guard(t.mutex);
    return t.live.count(handle) ? static_cast<QxPlatformObject*>(handle) : nullptr;
}

bool qxVisitObject(void* handle, void (*visit)(QxPlatformObject*, void*), void* context) {
    ObjectTable& t = table();
    std::lock_guard<std::mutex> guard(t.mutex);
    if (!t.live.count(handle))
        return false;
    visit(static_cast<QxPlatformObject*>(handle), context);
    return true;
}

bool qxDestroyObject(void* handle) {
    ObjectTable& t = table();
    {
        std::lock_guard<std::mutex> guard(t.mutex);
        if (t.live.erase(handle) == 0)
            return false;
    }
    delete static_cast<QxPlatformObject*>(handle);
    return true;
}

unsigned qxLiveObjectCount() {
    ObjectTable& t = table();
    std::lock_guard<std::mutex> guard(t.mutex);
    return static_cast<unsigned>(t.live.size());
}
