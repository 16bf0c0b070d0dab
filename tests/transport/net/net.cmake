# The parser tests replay the fuzz targets' seeds and kept crash inputs.
target_compile_definitions(transport_net_parse_corpus_test PRIVATE
  QX_IPV4_FUZZ_CORPUS="${CMAKE_SOURCE_DIR}/fuzz/corpus/ipv4_parse_fuzz"
  QX_IPV6_FUZZ_CORPUS="${CMAKE_SOURCE_DIR}/fuzz/corpus/ipv6_parse_fuzz")

# The IP helper library: the platform's, and scripted fakes (whole and without its entry point),
# each as libiphlpapi.so in a folder of its own; the tests point the host executable path there.
set(qx_iphlpapi_fake_dir ${CMAKE_BINARY_DIR}/transport_net_iphlpapi)
qx_fake_libraries(transport_net_fake_iphlpapi ${CMAKE_SOURCE_DIR}/tests/transport/net/fake_iphlpapi.cpp
  ${qx_iphlpapi_fake_dir} NAME iphlpapi VARIANTS "scripted" "noentry:FAKE_IPHLPAPI_WITHOUT_ENTRY")
set_target_properties(${transport_net_fake_iphlpapi_targets} PROPERTIES CXX_VISIBILITY_PRESET hidden)
add_dependencies(transport_net_local_interfaces_test ${transport_net_fake_iphlpapi_targets})
add_dependencies(transport_net_local_interfaces_test iphlpapi)
target_compile_definitions(transport_net_local_interfaces_test PRIVATE
  QX_IPHLPAPI_DIR="$<TARGET_FILE_DIR:iphlpapi>" QX_IPHLPAPI_FAKE_DIR="${qx_iphlpapi_fake_dir}")
