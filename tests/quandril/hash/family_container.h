// A container record made straight from one algorithm family, so the family's slots can be
// driven without the container table.
#pragma once

#include "quandril/container/QuandrilFamily.h"

class FamilyContainer {
public:
    FamilyContainer(const QuandrilFamily& family, QuandrilAlgorithmId id)
        : family_(family)
        , record_{} {
        record_.algorithmId = id;
        context_ = family.makeContext(id);
        record_.contextBox = &context_;
        family.fillSlots(&record_, id);
    }
    ~FamilyContainer() { family_.releaseContext(record_.algorithmId, context_); }
    FamilyContainer(const FamilyContainer&) = delete;
    FamilyContainer& operator=(const FamilyContainer&) = delete;

    QuandrilContainer* get() { return &record_; }
    QuandrilContainer* operator->() { return &record_; }
    void* context() { return context_; }

private:
    const QuandrilFamily& family_;
    QuandrilContainer record_;
    void* context_;
};
