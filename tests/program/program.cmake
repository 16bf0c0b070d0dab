# The program's static objects, traced (program/), in a shared library of their own, for the load
# and unload order test.
add_library(program_static_objects_lib SHARED ${CMAKE_CURRENT_LIST_DIR}/helper/static_objects_lib.cpp)
target_compile_definitions(program_static_objects_lib PRIVATE QX_STATIC_OBJECT_TRACE)
# Hidden symbols and no unique ones, so that dlclose really unloads it. It exports only what
# the test calls, as the plug-in does: a copy of an inline std:: function it exported would be
# bound by libqx_platform.so, whose unique symbols keep it loaded, and so this library with it.
target_compile_options(program_static_objects_lib PRIVATE -fvisibility=hidden
  $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
set(qx_static_objects_exports ${CMAKE_CURRENT_LIST_DIR}/helper/static_objects_lib.map)
target_link_libraries(program_static_objects_lib PRIVATE qx_program_traced qx_qorix -Wl,--exclude-libs,ALL
  -Wl,--version-script=${qx_static_objects_exports})
set_target_properties(program_static_objects_lib PROPERTIES LINK_DEPENDS ${qx_static_objects_exports})
add_dependencies(program_static_objects_test program_static_objects_lib)
target_compile_definitions(program_static_objects_test PRIVATE
  QX_STATIC_OBJECTS_LIB="$<TARGET_FILE:program_static_objects_lib>")
