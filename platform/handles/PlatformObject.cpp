#include "platform/handles/PlatformObject.h"

#include <mutex>
#include <unordered_set>
#include <vector>

namespace {

using LiveSet = std::unordered_set<void*>;

struct ObjectTable {
    ObjectTable() { spareNodes.reserve(16); }

    std::mutex mutex;
    LiveSet live;
    // Nodes of closed handles, kept for the next registration: a handle opened and closed
    // again and again costs no heap allocation here.
    std::vector<LiveSet::node_type> spareNodes;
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
    if (t.spareNodes.empty()) {
        t.live.insert(object);
    } else {
        LiveSet::node_type node = std::move(t.spareNodes.back());
        t.spareNodes.pop_back();
        node.value() = object;
        t.live.insert(std::move(node));
    }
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
        LiveSet::node_type node = t.live.extract(handle);
        if (node.empty())
            return false;
        // Within the reserved room, so keeping a node never allocates.
        if (t.spareNodes.size() < t.spareNodes.capacity())
            t.spareNodes.push_back(std::move(node));
    }
    delete static_cast<QxPlatformObject*>(handle);
    return true;
}

unsigned qxLiveObjectCount() {
    ObjectTable& t = table();
    std::lock_guard<std::mutex> guard(t.mutex);
    return static_cast<unsigned>(t.live.size());
}

void* QxRecycledMemory::reuse(size_t size) noexcept {
    if (size != m_blockSize)
        return nullptr;
    std::lock_guard<std::mutex> guard(m_mutex);
    Block* block = m_free;
    if (block != nullptr) {
        m_free = block->next;
        --m_count;
    }
    return block;
}

void* QxRecycledMemory::take(size_t size) {
    void* memory = reuse(size);
    return memory != nullptr ? memory : ::operator new(size);
}

void* QxRecycledMemory::take(size_t size, const std::nothrow_t&) noexcept {
    void* memory = reuse(size);
    return memory != nullptr ? memory : ::operator new(size, std::nothrow);
}

void QxRecycledMemory::give(void* memory, size_t size) noexcept {
    if (memory == nullptr)
        return;
    if (size == m_blockSize) {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_count < kKept) {
            Block* block = static_cast<Block*>(memory);
            block->next = m_free;
            m_free = block;
            ++m_count;
            return;
        }
    }
    ::operator delete(memory);
}
