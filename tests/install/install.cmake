# The install rules, tried as a user would: install into a fresh prefix and scan from there.
add_test(NAME install.ScanFromAFreshPrefix
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/install_scan_test.sh ${CMAKE_BINARY_DIR})
set_tests_properties(install.ScanFromAFreshPrefix PROPERTIES TIMEOUT 120)
