// Long division on word arrays, shared by the modular operations.
#pragma once

#include <cstdint>

namespace qd_bn {

// Trimmed a (na words) by trimmed b (nb >= 1 words, na >= nb): q receives na - nb + 1 words
// (q may be null), rem nb words. Neither output may overlap an input.
int divideWords(uint32_t* q, uint32_t* rem, const uint32_t* a, uint32_t na, const uint32_t* b, uint32_t nb);
// rem[0..nb) = a mod b for any trimmed na.
int remainderWords(uint32_t* rem, const uint32_t* a, uint32_t na, const uint32_t* b, uint32_t nb);

} // namespace qd_bn
