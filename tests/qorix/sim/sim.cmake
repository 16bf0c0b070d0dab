# The simulated scanner's own parts (its pages and its device-side encryption).
file(GLOB qx_qorix_sim_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/qorix/sim/*_test.cpp)
foreach(src ${qx_qorix_sim_tests})
  get_filename_component(stem ${src} NAME_WE)
  target_link_libraries(qorix_sim_${stem} PRIVATE qx_qorix_sim_core)
endforeach()
