# End-to-end tests: the host with the plug-in against the simulated scanner, as processes.
set(QX_E2E_PLUGIN_TARGET qorix CACHE STRING "Target of the plug-in library the end-to-end tests load")
target_compile_definitions(qx_test_e2e_support PUBLIC
  QX_E2E_HOST="$<TARGET_FILE:qorix-host>"
  QX_E2E_SIM="$<TARGET_FILE:qorix-sim>"
  QX_E2E_PLUGIN="$<TARGET_FILE:${QX_E2E_PLUGIN_TARGET}>")
add_dependencies(e2e_scan_test qorix-host qorix-sim ${QX_E2E_PLUGIN_TARGET})
add_dependencies(e2e_secure_scan_test qorix-host qorix-sim ${QX_E2E_PLUGIN_TARGET})
