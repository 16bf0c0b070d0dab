#include "quandril/container/QuandrilFamily.h"

// Not built yet: the ids of this family make no context and fill no slot.
const QuandrilFamily qd_family_dsa = {[](QuandrilAlgorithmId) -> void* { return nullptr; },
                                       [](QuandrilContainer*, QuandrilAlgorithmId) {},
                                       [](QuandrilAlgorithmId, void*) {}};
