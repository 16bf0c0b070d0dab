#pragma once

#include "framework/memory/SNoncopyable.h"

#include <atomic>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace VantrelFramework {

// Counter block of a shared object. The strong references together hold one unit of
// weakCount, so the block outlives the object while weak pointers remain.
class SSPCountedBase : private SNoncopyable {
public:
    SSPCountedBase()
        : useCount(1)
        , weakCount(1) {}
    virtual ~SSPCountedBase() {}
    virtual void dispose() = 0;

    void addRef() { useCount.fetch_add(1, std::memory_order_relaxed); }
    bool tryAddRef() {
        int32_t n = useCount.load(std::memory_order_relaxed);
        while (n != 0) {
            if (useCount.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel,
                                               std::memory_order_relaxed))
                return true;
        }
        return false;
    }
    void release() {
        if (useCount.fetch_add(-1, std::memory_order_acq_rel) - 1 != 0)
            return;
        dispose();
        releaseWeak();
    }
    void addWeakRef() { weakCount.fetch_add(1, std::memory_order_relaxed); }
    void releaseWeak() {
        if (weakCount.fetch_add(-1, std::memory_order_acq_rel) - 1 == 0)
            delete this;
    }
    int32_t getUseCount() const { return useCount.load(std::memory_order_acquire); }
    int32_t getWeakCount() const { return weakCount.load(std::memory_order_acquire); }

private:
    std::atomic<int32_t> useCount;
    std::atomic<int32_t> weakCount;
};

template <class T>
class SSPCountedImpl : public SSPCountedBase {
public:
    explicit SSPCountedImpl(T* p)
        : object(p) {}
    void dispose() override {
        if (object)
            delete object;
    }

private:
    T* object;
};

template <class T>
class SWP;

template <class T>
class SSP {
public:
    using element_type = T;

    SSP()
        : ptr(nullptr)
        , counter(nullptr) {}

    explicit SSP(T* p)
        : ptr(nullptr)
        , counter(nullptr) {
        if (!p)
            return;
        SSPCountedBase* block = new (std::nothrow) SSPCountedImpl<T>(p);
        if (!block) {
            // Without a block nobody could ever delete p.
            delete p;
            return;
        }
        counter = block;
        ptr = p;
    }

    SSP(const SSP& other)
        : ptr(other.ptr)
        , counter(other.counter) {
        if (counter)
            counter->addRef();
    }

    SSP(SSP&& other)
    noexcept
        : ptr(other.ptr)
        , counter(other.counter) {
        other.ptr = nullptr;
        other.counter = nullptr;
    }

    // Shares with a pointer to a derived (or, for SSP<void>, any) type.
    template <class U, class = typename std::enable_if<std::is_convertible<U*, T*>::value>::type>
    SSP(const SSP<U>& other)
        : ptr(other.ptr)
        , counter(other.counter) {
        if (counter)
            counter->addRef();
    }

    explicit SSP(const SWP<T>& weak)
        : ptr(nullptr)
        , counter(weak.counter) {
        if (!counter)
            return;
        if (counter->tryAddRef())
            ptr = weak.ptr;
        else
            counter = nullptr;
    }

    ~SSP() {
        if (counter)
            counter->release();
    }

    SSP& operator=(const SSP& other) {
        SSP(other).swap(*this);
        return *this;
    }

    SSP& operator=(SSP&& other) noexcept {
        SSP(std::move(other)).swap(*this);
        return *this;
    }

    void reset() { SSP().swap(*this); }
    void reset(T* p) { SSP(p).swap(*this); }

    void swap(SSP& other) noexcept {
        std::swap(ptr, other.ptr);
        std::swap(counter, other.counter);
    }

    T* get() const { return ptr; }
    T* operator->() const { return ptr; }
    typename std::add_lvalue_reference<T>::type operator*() const { return *ptr; }
    explicit operator bool() const { return ptr != nullptr; }
    bool isNull() const { return ptr == nullptr; }

    bool operator<(const SSP& other) const {
        return reinterpret_cast<uintptr_t>(ptr) < reinterpret_cast<uintptr_t>(other.ptr);
    }

    // The current use count, 0 when empty (diagnostics and tests).
    int32_t useCount() const { return counter ? counter->getUseCount() : 0; }

private:
    template <class U>
    friend class SSP;
    template <class U>
    friend class SWP;

    T* ptr;
    SSPCountedBase* counter;
};

template <class T>
class SWP {
public:
    SWP()
        : ptr(nullptr)
        , counter(nullptr) {}

    SWP(const SSP<T>& shared)
        : ptr(shared.ptr)
        , counter(shared.counter) {
        if (counter)
            counter->addWeakRef();
    }

    SWP(const SWP& other)
        : ptr(other.ptr)
        , counter(other.counter) {
        if (counter)
            counter->addWeakRef();
    }

    ~SWP() {
        if (counter)
            counter->releaseWeak();
    }

    SWP& operator=(const SWP& other) {
        SWP(other).swap(*this);
        return *this;
    }

    void swap(SWP& other) noexcept {
        std::swap(ptr, other.ptr);
        std::swap(counter, other.counter);
    }

    SSP<T> lock() const { return SSP<T>(*this); }

private:
    friend class SSP<T>;

    T* ptr;
    SSPCountedBase* counter;
};

} // namespace VantrelFramework
