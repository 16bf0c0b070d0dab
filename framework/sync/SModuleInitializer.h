#pragma once

#include <cstdint>

namespace VantrelFramework {

// Counted start-up and shut-down of a module M, which supplies
//   static uint32_t& referenceCount();   process-wide, starts at 0
//   static bool initialize();
//   static void terminate();
// The counters change only at load and unload, which the platform serialises.
template <class M>
class SModuleInitializer {
public:
    static bool init() {
        uint32_t& counter = M::referenceCount();
        counter = counter + 1;
        if (counter > 1)
            return true;
        if (!M::initialize()) {
            counter = counter - 1;
            return false;
        }
        return true;
    }

    static void term() {
        uint32_t& counter = M::referenceCount();
        if (counter == 1)
            M::terminate();
        if (counter >= 1)
            counter = counter - 1;
    }
};

// A static object that keeps module M started for its lifetime.
template <class M>
class SModuleObject {
public:
    SModuleObject() { SModuleInitializer<M>::init(); }
    ~SModuleObject() { SModuleInitializer<M>::term(); }
    SModuleObject(const SModuleObject&) = delete;
    SModuleObject& operator=(const SModuleObject&) = delete;
};

} // namespace VantrelFramework
