# block_path_bench drives the scan session over an in-process device whose side of the key
# exchange and block encryption is the simulator's (OpenSSL).
if(TARGET block_path_bench)
  if(NOT TARGET qx_qorix_model)
    add_library(qx_qorix_model STATIC ${CMAKE_SOURCE_DIR}/tools/qorix-sim/model/QorixDeviceModel.cpp)
    target_link_libraries(qx_qorix_model PUBLIC qx_framework)
  endif()
  if(NOT TARGET qx_qorix_device_security)
    add_library(qx_qorix_device_security STATIC ${CMAKE_SOURCE_DIR}/tools/qorix-sim/DeviceSecurity.cpp)
    target_link_libraries(qx_qorix_device_security PUBLIC qx_qorix_model qx_trisk_constants OpenSSL::Crypto)
  endif()
  target_link_libraries(block_path_bench PRIVATE qx_qorix qx_qorix_device_security)
endif()
