// How the container table reaches each algorithm family: the family makes the context of an
// id, fills the id's slots and releases (wiping any secret first) the context it made.
#pragma once

#include "quandril/container/QuandrilContainer.h"

struct QuandrilFamily {
    void* (*makeContext)(QuandrilAlgorithmId id); // null when the allocation failed
    void (*fillSlots)(QuandrilContainer* c, QuandrilAlgorithmId id);
    void (*releaseContext)(QuandrilAlgorithmId id, void* context);
};

extern const QuandrilFamily qd_family_random; // 1011
extern const QuandrilFamily qd_family_hash;   // 1021-1025
extern const QuandrilFamily qd_family_mac;    // 1031-1036
extern const QuandrilFamily qd_family_block;  // 1041-1043, 1047, 1048
extern const QuandrilFamily qd_family_stream; // 1045, 1046
extern const QuandrilFamily qd_family_rsa;    // 1051, 1054-1057
extern const QuandrilFamily qd_family_dsa;    // 1061
extern const QuandrilFamily qd_family_ec;     // 1062, 1072
