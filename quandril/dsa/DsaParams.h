// Domain parameter generation for a DSA context.
#pragma once

#include <cstdint>

#include "quandril/dsa/DsaContext.h"

// p of 512 + 64 j bits, a 160-bit q dividing p - 1 and g of order q, from a SHA-1 search over a
// seed from the operating system (FIPS 186-2, appendix 2). -3003 for j above 8, -3000 when the
// system's random source fails.
int DsaContext_generateParams(DsaContext* ctx, uint32_t j);
