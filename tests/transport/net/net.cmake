# The parser tests replay the fuzz targets' seeds and kept crash inputs.
target_compile_definitions(transport_net_parse_corpus_test PRIVATE
  QX_IPV4_FUZZ_CORPUS="${CMAKE_SOURCE_DIR}/fuzz/corpus/ipv4_parse_fuzz"
  QX_IPV6_FUZZ_CORPUS="${CMAKE_SOURCE_DIR}/fuzz/corpus/ipv6_parse_fuzz")
