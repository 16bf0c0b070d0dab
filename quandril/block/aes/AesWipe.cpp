#include "quandril/block/aes/AesWipe.h"

// Uninstrumented: under ASan the mark must lie on the real stack, not on ASan's fake one.
__attribute__((noinline, no_sanitize_address)) uintptr_t aesStackMark() {
    volatile char mark = 0;
    return reinterpret_cast<uintptr_t>(&mark);
}

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define QD_LOW_XMM "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7"
#define QD_ZERO_LOW_XMM                                                                                      \
    "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\tpxor %%xmm3, %%xmm3\n\t"           \
    "pxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\tpxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7\n\t"
#ifdef __x86_64__
#define QD_XMM QD_LOW_XMM, "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15"
#define QD_ZERO_XMM                                                                                          \
    QD_ZERO_LOW_XMM "pxor %%xmm8, %%xmm8\n\tpxor %%xmm9, %%xmm9\n\tpxor %%xmm10, %%xmm10\n\t"                \
                    "pxor %%xmm11, %%xmm11\n\tpxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\t"            \
                    "pxor %%xmm14, %%xmm14\n\tpxor %%xmm15, %%xmm15\n\t"
#else
#define QD_XMM QD_LOW_XMM
#define QD_ZERO_XMM QD_ZERO_LOW_XMM
#endif
#endif

#ifdef QD_XMM
// Compiled for SSE2 so that the vector registers exist for the compiler in a 32-bit build too.
__attribute__((target("sse2")))
#endif
void aesWipeVectorRegisters(bool wide) {
#ifdef QD_XMM
    if (wide) {
        __asm__ volatile("vzeroall" ::: QD_XMM);
    } else {
        __asm__ volatile(QD_ZERO_XMM ::: QD_XMM);
    }
#else
    (void)wide;
#endif
}
