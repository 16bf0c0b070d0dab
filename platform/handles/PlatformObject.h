#pragma once

#include <cstddef>
#include <mutex>
#include <new>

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

// Memory of closed objects of one size, kept for the next object of that size, so that a handle
// opened and closed again and again costs no heap allocation. A few blocks are kept; the rest go
// back to the heap.
class QxRecycledMemory {
public:
    explicit QxRecycledMemory(size_t blockSize)
        : m_blockSize(blockSize) {}

    // Throws std::bad_alloc as operator new does.
    void* take(size_t size);
    void* take(size_t size, const std::nothrow_t&) noexcept;
    // size: the object's, as a sized operator delete receives it.
    void give(void* memory, size_t size) noexcept;

private:
    struct Block {
        Block* next;
    };
    void* reuse(size_t size) noexcept;

    static const unsigned kKept = 16;
    const size_t m_blockSize;
    std::mutex m_mutex;
    Block* m_free = nullptr;
    unsigned m_count = 0;
};

// The kept memory of one kind of object (declare its operator new and delete through it).
// Never destroyed: handles may be closed by other static objects' destructors at unload.
template <class Kind>
QxRecycledMemory& qxRecycledObjects() {
    static_assert(sizeof(Kind) >= sizeof(void*), "a kept block holds the link to the next");
    static QxRecycledMemory* memory = new QxRecycledMemory(sizeof(Kind));
    return *memory;
}
