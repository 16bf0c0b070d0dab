# The plug-in's tests run over the scanner model of the protocol tests, through their fake port.
target_link_libraries(qx_test_plugin_support PUBLIC qx_test_qorix_support)

# The plug-in library shows the host its entry and nothing else.
find_program(QX_NM nm)
if(QX_NM)
  add_test(NAME plugin_exports.Library.ExportsOnlyTheEntry
    COMMAND ${CMAKE_COMMAND} -DNM=${QX_NM} -DLIBRARY=$<TARGET_FILE:qorix>
            -P ${CMAKE_CURRENT_LIST_DIR}/helper/check_exports.cmake)
endif()

# A host written in C that links only Lua and libdl, for the unload test.
add_executable(plugin_bare_host ${CMAKE_CURRENT_LIST_DIR}/helper/bare_host.c)
target_link_libraries(plugin_bare_host PRIVATE PkgConfig::QX_LUA ${CMAKE_DL_LIBS})
add_dependencies(plugin_unload_test plugin_bare_host qorix)
target_compile_definitions(plugin_unload_test PRIVATE QX_BARE_HOST="$<TARGET_FILE:plugin_bare_host>"
                           QX_PLUGIN_LIBRARY="$<TARGET_FILE:qorix>")
