// The PKCS#1 v2.1 encodings of the RSA container over byte blocks, all with SHA-1.
// Every random byte they use comes from the operating system; none touches the runtime generator.
#pragma once

#include <cstdint>

enum { QD_RSA_HASH_LENGTH = 20 };

// data ^= MGF1-SHA-1(seed) over length bytes.
void pkcs1_mgf1Xor(const uint8_t* seed, uint32_t seedLength, uint8_t* data, uint32_t length);

// v1.5 encryption block of k bytes: 00 02 PS 00 M with PS random and free of zero bytes.
// -3004 when M is longer than k - 12 bytes; -3000 when the system's random source fails.
int pkcs1_encodeEncryptionBlock(const uint8_t* message, uint32_t length, uint8_t* em, uint32_t k);
// Checks a k-byte block and copies its message (leading zero bytes included) to out; -3003 when
// the block is malformed.
int pkcs1_decodeEncryptionBlock(const uint8_t* em, uint32_t k, uint8_t* out, uint32_t* outLength);

// OAEP with SHA-1, MGF1-SHA-1 and the empty label. -3004 above k - 43 message bytes.
int pkcs1_encodeOaep(const uint8_t* message, uint32_t length, uint8_t* em, uint32_t k);
int pkcs1_decodeOaep(const uint8_t* em, uint32_t k, uint8_t* out, uint32_t* outLength);

// 00 01 FF..FF 00 DigestInfo(SHA-1) hash, k bytes.
int pkcs1_encodeSignatureBlock(const uint8_t hash[20], uint8_t* em, uint32_t k);

// PSS with SHA-1, MGF1-SHA-1 and a 20-byte salt, for a modulus of modBits bits: the block is
// ceil((modBits - 1) / 8) bytes with its surplus top bits clear.
int pkcs1_encodePss(const uint8_t hash[20], uint8_t* em, uint32_t modBits);
// 0 when em (the same length) is a PSS block of hash with a salt of any length, else -3011.
int pkcs1_verifyPss(const uint8_t hash[20], const uint8_t* em, uint32_t modBits);
