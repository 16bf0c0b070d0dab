// The key-record images that travel outside the layer: the 240-byte EC/ECDH image and the
// 4136-byte RSA image, the records with every u32 word big-endian and the byte fields as they are.
#pragma once

#include <cstdint>

#include "trisk/TriskApi.h"

constexpr uint32_t TRISK_EC_IMAGE_SIZE = 240;
constexpr uint32_t TRISK_RSA_IMAGE_SIZE = 4136;

// Writes the image of the record; bytes outside the fields' lengths are zero.
void trisk_ecImageOut(const TRISK_EC_KEY& record, uint8_t out[TRISK_EC_IMAGE_SIZE]);
void trisk_rsaImageOut(const TRISK_RSA_KEY& record, uint8_t out[TRISK_RSA_IMAGE_SIZE]);

// True when every length word of the image fits its field (72 or 512 bytes).
bool trisk_ecImageValid(const uint8_t image[TRISK_EC_IMAGE_SIZE]);
bool trisk_rsaImageValid(const uint8_t image[TRISK_RSA_IMAGE_SIZE]);

// Turns the image into the record in host order, in place; the image must be valid.
void trisk_ecImageToHost(uint8_t image[TRISK_EC_IMAGE_SIZE]);
void trisk_rsaImageToHost(uint8_t image[TRISK_RSA_IMAGE_SIZE]);
