# Install rules: the plug-in with the shared libraries it needs, the host, the simulator and the
# examples, under the usual prefix layout. Installed programs and libraries find each other
# through $ORIGIN, never through the build tree.
include(GNUInstallDirs)
file(RELATIVE_PATH qx_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})

# The plug-in and the libraries it loads or links; the platform library also loads the
# run-time libraries ("vtdevm.dll", "iphlpapi.dll") that lie beside it.
set(qx_installed_libraries qorix vtlog qx_platform iphlpapi)
foreach(target ${qx_installed_libraries})
  if(TARGET ${target})
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
    install(TARGETS ${target} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  endif()
endforeach()

if(TARGET qorix-host)
  target_compile_definitions(qorix-host PRIVATE QX_HOST_BIN_TO_LIB="${qx_bin_to_lib}")
endif()
foreach(target qorix-host qorix-sim)
  if(TARGET ${target})
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${qx_bin_to_lib}")
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

install(FILES ${CMAKE_SOURCE_DIR}/examples/scan.lua ${CMAKE_SOURCE_DIR}/examples/qorix.reg
              ${CMAKE_SOURCE_DIR}/examples/Debug.ini
        DESTINATION ${CMAKE_INSTALL_DATADIR}/qorix/examples)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
