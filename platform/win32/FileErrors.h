#pragma once

#include <cstdint>

// The Windows error code of a failed file call's errno, as CreateFileA, WriteFile and their
// kin report it. Callers whose Windows call answers one errno otherwise map it first.
uint32_t qxFileErrorOf(int error);
