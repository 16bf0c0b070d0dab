# The simulated device's side of the key exchange and block encryption (OpenSSL,
# tools/qorix-sim/), for the secured session tests.
file(GLOB qx_qorix_security_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/qorix/security/*_test.cpp)
foreach(src ${qx_qorix_security_tests})
  get_filename_component(stem ${src} NAME_WE)
  target_link_libraries(qorix_security_${stem} PRIVATE qx_qorix_device_security)
endforeach()
