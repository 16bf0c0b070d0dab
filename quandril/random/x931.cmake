# The fixed AES-128 key of the X9.31-style generator: one build constant, 32 hex digits.
set(QX_X931_KEY "3c9f1e7a5b20d84643e1a97f0c6d2b58" CACHE STRING
    "Key of the crypto primitives' X9.31-style random generator (32 hex digits)")
target_compile_definitions(${target} PUBLIC QX_X931_KEY_HEX="${QX_X931_KEY}")
