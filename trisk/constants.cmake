# The crypto layer's fixed values: each one build setting (hex digits), one place for the layer,
# its tests and the simulated device, which must all agree with the scanner.
set(QX_TRISK_FIXED_IV "5a1c93e07b4d26f8a03e91c4d7b2650f" CACHE STRING
    "Initial value of every symmetric operation of the crypto layer (32 hex digits)")
set(QX_TRISK_KDF_MASK "" CACHE STRING
    "Mask of the key derivation (32 hex digits); empty means the same value as QX_TRISK_FIXED_IV")
set(QX_TRISK_FILE_KEY "c4e1097b3a5d28f61b7e40a9d2c5836e" CACHE STRING
    "AES-128 key of the key-store file (32 hex digits)")
set(QX_TRISK_SELFTEST_KEY "0f1e2d3c4b5a69788796a5b4c3d2e1f0" CACHE STRING
    "AES-128 key of the key-store self-tests (32 hex digits)")
set(QX_TRISK_KEY_ID_START "6b8b4567" CACHE STRING
    "Start word of the key-id generator of the key store (8 hex digits)")
set(QX_TRISK_HANDLE_START "327b23c6" CACHE STRING
    "Start word of the material-handle generator of the key store (8 hex digits)")

set(qx_trisk_kdf_mask "${QX_TRISK_KDF_MASK}")
if(qx_trisk_kdf_mask STREQUAL "")
  set(qx_trisk_kdf_mask "${QX_TRISK_FIXED_IV}")
endif()

foreach(pair "QX_TRISK_FIXED_IV;32" "qx_trisk_kdf_mask;32" "QX_TRISK_FILE_KEY;32"
             "QX_TRISK_SELFTEST_KEY;32" "QX_TRISK_KEY_ID_START;8" "QX_TRISK_HANDLE_START;8")
  list(GET pair 0 var)
  list(GET pair 1 digits)
  if(NOT "${${var}}" MATCHES "^[0-9a-fA-F]+$")
    message(FATAL_ERROR "${var} must be ${digits} hex digits, got '${${var}}'")
  endif()
  string(LENGTH "${${var}}" len)
  if(NOT len EQUAL digits)
    message(FATAL_ERROR "${var} must be ${digits} hex digits, got '${${var}}'")
  endif()
endforeach()

# The constants' one target: the layer links it, and the simulated device links it alone.
add_library(qx_trisk_constants INTERFACE)
target_compile_definitions(qx_trisk_constants INTERFACE
  QX_TRISK_FIXED_IV_HEX="${QX_TRISK_FIXED_IV}"
  QX_TRISK_KDF_MASK_HEX="${qx_trisk_kdf_mask}"
  QX_TRISK_FILE_KEY_HEX="${QX_TRISK_FILE_KEY}"
  QX_TRISK_SELFTEST_KEY_HEX="${QX_TRISK_SELFTEST_KEY}"
  QX_TRISK_KEY_ID_START_HEX="${QX_TRISK_KEY_ID_START}"
  QX_TRISK_HANDLE_START_HEX="${QX_TRISK_HANDLE_START}")
target_link_libraries(${target} PUBLIC qx_trisk_constants)
