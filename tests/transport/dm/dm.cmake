# The fake device-manager library, whole and with one entry point left out, in a folder of its
# own; the tests point the host executable path there so that "vtdevm.dll" finds it.
set(qx_dm_fake_dir ${CMAKE_BINARY_DIR}/transport_dm_fake)
qx_fake_libraries(transport_dm_fake ${CMAKE_SOURCE_DIR}/tests/transport/dm/fake_vtdevm.cpp ${qx_dm_fake_dir}
  VARIANTS "vtdevm" "vtdevm_noopen:FAKE_DM_WITHOUT_DEVICE_OPEN" "vtdevm_norelease:FAKE_DM_WITHOUT_PORT_RELEASE")
set(qx_dm_fakes ${transport_dm_fake_targets})

file(GLOB qx_dm_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/transport/dm/*_test.cpp)
foreach(src ${qx_dm_tests})
  get_filename_component(stem ${src} NAME_WE)
  set(test transport_dm_${stem})
  if(TARGET ${test})
    add_dependencies(${test} ${qx_dm_fakes})
    target_compile_definitions(${test} PRIVATE QX_DM_FAKE_DIR="${qx_dm_fake_dir}")
    target_link_libraries(${test} PRIVATE ${CMAKE_DL_LIBS})
  endif()
endforeach()
