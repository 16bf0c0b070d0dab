// Key pair generation for an RSA context.
#pragma once

#include <cstdint>

#include "quandril/rsa/RsaContext.h"

// Draws a new key pair into ctx (n, e, d). With e null the public exponent is a random odd number
// of up to 8k - 8 bits; otherwise e (big-endian bytes) is kept and the primes are drawn again until
// it fits them. -3003 for an exponent no key can have, -3000 when the system's random source fails.
int RsaContext_generate(RsaContext* ctx, const uint8_t* e, uint32_t eLength);
