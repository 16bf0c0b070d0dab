target_compile_definitions(platform_linkage_c_names_test PRIVATE QX_PLATFORM_LIBRARY="$<TARGET_FILE:qx_platform>")
target_link_libraries(platform_linkage_c_names_test PRIVATE ${CMAKE_DL_LIBS})
