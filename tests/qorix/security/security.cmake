# The simulated device's side of the key exchange and block encryption (OpenSSL), for the
# secured session tests.
if(NOT TARGET qx_qorix_device_security)
  add_library(qx_qorix_device_security STATIC ${CMAKE_SOURCE_DIR}/tools/qorix-sim/DeviceSecurity.cpp)
  target_link_libraries(qx_qorix_device_security PUBLIC qx_qorix_model qx_trisk_constants OpenSSL::Crypto)
endif()
file(GLOB qx_qorix_security_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/qorix/security/*_test.cpp)
foreach(src ${qx_qorix_security_tests})
  get_filename_component(stem ${src} NAME_WE)
  if(TARGET qorix_security_${stem})
    target_link_libraries(qorix_security_${stem} PRIVATE qx_qorix_device_security)
  endif()
endforeach()
