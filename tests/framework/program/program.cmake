# The program's static objects in a shared library of their own, in the form the plug-in builds
# them (with the members of its later layers), with the construction trace compiled in, for the
# load and unload order test.
add_library(framework_program_static_objects_lib SHARED
  ${CMAKE_SOURCE_DIR}/framework/program/StaticObjects.cpp
  ${CMAKE_SOURCE_DIR}/qorix/session/SmCallback.cpp
  ${CMAKE_SOURCE_DIR}/tests/framework/program/helper/static_objects_lib.cpp)
target_compile_definitions(framework_program_static_objects_lib PRIVATE QX_STATIC_OBJECT_TRACE QX_PROGRAM_PLUGIN)
# Hidden symbols and no unique ones, so that dlclose really unloads it.
target_compile_options(framework_program_static_objects_lib PRIVATE -fvisibility=hidden
  $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
target_link_libraries(framework_program_static_objects_lib PRIVATE qx_trisk qx_transport qx_framework
  -Wl,--exclude-libs,ALL)
if(TARGET framework_program_static_objects_test)
  add_dependencies(framework_program_static_objects_test framework_program_static_objects_lib)
  target_compile_definitions(framework_program_static_objects_test PRIVATE
    QX_STATIC_OBJECTS_LIB="$<TARGET_FILE:framework_program_static_objects_lib>")
  target_link_libraries(framework_program_static_objects_test PRIVATE ${CMAKE_DL_LIBS})
endif()
