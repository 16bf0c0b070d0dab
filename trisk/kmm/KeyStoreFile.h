// The key-store file: one entry per key {L, ~key id, ~type and flags, wrapped record} in
// little-endian words. Loading replaces the store's keys only after the whole file parsed.
#pragma once

#include <cstdint>
#include <cstdio>

struct KMM_STORE;

uint32_t KMM_saveFile(uint32_t sessionId, KMM_STORE* store, FILE* file);
uint32_t KMM_loadFile(uint32_t sessionId, KMM_STORE* store, FILE* file);
