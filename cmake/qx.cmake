# qx_subsystem(<target> <dir> [SHARED] DEPS ...)
# One library per subsystem (static unless SHARED), made of every .cpp below <dir> but those in a
# folder named dll/ (libraries loaded at run time, built on their own). A folder may add build
# rules of its own in a file named *.cmake (included in the subsystem's scope).
function(qx_subsystem target dir)
  cmake_parse_arguments(ARG "SHARED" "" "DEPS" ${ARGN})
  set(kind STATIC)
  if(ARG_SHARED)
    set(kind SHARED)
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/dll/")
  if(srcs)
    add_library(${target} ${kind} ${srcs})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
  file(GLOB_RECURSE extras CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cmake)
  foreach(extra ${extras})
    include(${extra})
  endforeach()
endfunction()

# qx_tests(<folder> [PROPERTIES <name> <value>...] <libs...>)
# The one rule of a test folder: every tests/<folder>/**/*_test.cpp becomes its own test program,
# linked with the libraries and with the .cpp files under any support/ folder there. Each test
# runs with the environment below and the properties given. A folder may add rules of its own in
# a *.cmake file (those under a helper/ folder are what its tests run, not rules).
function(qx_tests folder)
  cmake_parse_arguments(ARG "" "" "PROPERTIES" ${ARGN})
  set(libs ${ARG_UNPARSED_ARGUMENTS})
  set(root ${CMAKE_SOURCE_DIR}/tests/${folder})
  # The vector folder (empty unless the build names one) and the default one beside the
  # checkout; the build folder, from which the tests that serve on loopback addresses make
  # addresses of this build's own.
  set(environment "QX_VECTORS_DIR=${QX_VECTORS_DIR}" "QX_VECTORS_DEFAULT_DIR=${QX_VECTORS_DEFAULT_DIR}"
                  "QX_BUILD_DIR=${CMAKE_BINARY_DIR}")
  file(GLOB_RECURSE support CONFIGURE_DEPENDS ${root}/*/support/*.cpp ${root}/support/*.cpp)
  set(support_lib "")
  if(support)
    add_library(qx_test_${folder}_support STATIC ${support})
    target_link_libraries(qx_test_${folder}_support PUBLIC ${libs} GTest::gtest GTest::gmock)
    set(support_lib qx_test_${folder}_support)
  endif()
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${root}/*_test.cpp)
  foreach(src ${tests})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${src})
    string(REGEX REPLACE "\\.cpp$" "" name ${rel})
    string(REPLACE "/" "_" name ${name})
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE ${support_lib} ${libs} GTest::gmock_main)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_PREFIX "${name}." TEST_LIST ${name}_TESTS
      PROPERTIES ${ARG_PROPERTIES})
    # The discovered tests take one word per property value (a list would be split), so their
    # environment is set by a file that CTest reads once it knows them.
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/tests/${name}_environment.cmake @ONLY CONTENT
"foreach(test IN LISTS ${name}_TESTS)
  set_tests_properties(\"\${test}\" PROPERTIES ENVIRONMENT [==[${environment}]==])
endforeach()
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/tests/${name}_environment.cmake)
  endforeach()
  file(GLOB_RECURSE extras CONFIGURE_DEPENDS ${root}/*.cmake)
  list(FILTER extras EXCLUDE REGEX "/helper/")
  foreach(extra ${extras})
    include(${extra})
  endforeach()
endfunction()

# qx_fake_libraries(<prefix> <source> <folder> [NAME <name>] VARIANTS <variant>[:<define>]...)
# One shared library per variant, built from <source> with the variant's define. Without NAME
# each is lib<variant>.so in <folder>; with NAME each is lib<name>.so in <folder>/<variant>.
# Targets are <prefix>_<variant>; their list goes to <prefix>_targets.
function(qx_fake_libraries prefix source folder)
  cmake_parse_arguments(ARG "" "NAME" "VARIANTS" ${ARGN})
  set(targets "")
  foreach(variant ${ARG_VARIANTS})
    string(REPLACE ":" ";" parts "${variant}")
    list(GET parts 0 kind)
    set(target ${prefix}_${kind})
    add_library(${target} SHARED ${source})
    list(LENGTH parts n)
    if(n GREATER 1)
      list(GET parts 1 define)
      target_compile_definitions(${target} PRIVATE ${define})
    endif()
    if(ARG_NAME)
      set_target_properties(${target} PROPERTIES OUTPUT_NAME ${ARG_NAME} LIBRARY_OUTPUT_DIRECTORY ${folder}/${kind})
    else()
      set_target_properties(${target} PROPERTIES OUTPUT_NAME ${kind} LIBRARY_OUTPUT_DIRECTORY ${folder})
    endif()
    # No unique symbols, so that unloading really unloads it.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
    target_link_libraries(${target} PRIVATE qx_platform)
    list(APPEND targets ${target})
  endforeach()
  set(${prefix}_targets ${targets} PARENT_SCOPE)
endfunction()
