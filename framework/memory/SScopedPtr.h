#pragma once

namespace VantrelFramework {

// Sole owner of one heap object; deletes it unless it was released.
template <class T>
class SScopedPtr {
public:
    explicit SScopedPtr(T* p = nullptr)
        : object(p) {}
    ~SScopedPtr() {
        if (object)
            delete object;
    }
    SScopedPtr(const SScopedPtr&) = delete;
    SScopedPtr& operator=(const SScopedPtr&) = delete;

    T* get() const { return object; }
    T* operator->() const { return object; }
    T& operator*() const { return *object; }
    T* release() {
        T* p = object;
        object = nullptr;
        return p;
    }

private:
    T* object;
};

} // namespace VantrelFramework
