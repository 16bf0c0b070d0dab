# The scanner's side of QORIX, shared by these tests, the plug-in's tests and the simulator.
if(NOT TARGET qx_qorix_model)
  add_library(qx_qorix_model STATIC ${CMAKE_SOURCE_DIR}/tools/qorix-sim/model/QorixDeviceModel.cpp)
  target_link_libraries(qx_qorix_model PUBLIC qx_framework)
endif()
if(TARGET qx_test_qorix_support)
  target_link_libraries(qx_test_qorix_support PUBLIC qx_qorix_model qx_test_transport_support)
endif()
