#include "quandril/bignum/BigNumWords.h"

#include <cstring>

#include "platform/crt/Heap.h"
#include "quandril/container/SecretWipe.h"

namespace qd_bn {

Scratch::Scratch(size_t words)
    : words_(local_)
    , size_(words)
    , heap_(false) {
    if (words > kLocal) {
        words_ = static_cast<uint32_t*>(qd_malloc(words * 4));
        heap_ = true;
    }
}

Scratch::~Scratch() {
    if (heap_ && words_ != nullptr) {
        qd_wipeSecret(words_, size_ * 4);
        qd_free(words_);
    }
}

ScratchNum::ScratchNum(uint32_t capacity)
    : num_(nullptr)
    , heap_(false) {
    if (capacity <= kLocal) {
        num_ = BigNum_init(local_, capacity);
    } else {
        num_ = BigNum_new(capacity);
        heap_ = true;
    }
}

ScratchNum::~ScratchNum() {
    if (heap_)
        BigNum_free(num_);
}

int assignWords(BigNum* n, const uint32_t* w, uint32_t count, int32_t sign) {
    count = trimmed(w, count);
    if (count > n->capacity)
        return QD_ERR_TOO_SMALL;
    if (n->words != w)
        std::memmove(n->words, w, size_t(count) * 4);
    n->used = count;
    n->sign = count != 0 ? sign : 0;
    return QD_OK;
}

} // namespace qd_bn
