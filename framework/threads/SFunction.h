#pragma once

#include "framework/memory/SSP.h"

namespace VantrelFramework {

template <class Signature>
class SFunction;

// A call of function(target) on a shared target; copies share the target.
template <>
class SFunction<void (*)()> {
public:
    SFunction()
        : function(nullptr) {}

    template <class T>
    SFunction(void (*f)(T*), const SSP<T>& t)
        : function(reinterpret_cast<void (*)(void*)>(f))
        , target(t)
        , invoker(&invoke<T>) {}

    void operator()() const {
        if (function)
            invoker(function, target.get());
    }

    explicit operator bool() const { return function != nullptr; }
    void* targetPointer() const { return target.get(); }

private:
    template <class T>
    static void invoke(void (*f)(void*), void* t) {
        reinterpret_cast<void (*)(T*)>(f)(static_cast<T*>(t));
    }

    void (*function)(void*);
    SSP<void> target;
    void (*invoker)(void (*)(void*), void*) = nullptr;
};

} // namespace VantrelFramework
