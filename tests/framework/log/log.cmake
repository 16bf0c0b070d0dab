# The log channel tests run each scenario in a process of its own (settings are read once per
# process); this is that program.
add_executable(framework_log_scenario ${CMAKE_CURRENT_LIST_DIR}/scenario/log_scenario.cpp)
target_link_libraries(framework_log_scenario PRIVATE qx_framework)
add_dependencies(framework_log_channels_test framework_log_scenario)
target_compile_definitions(framework_log_channels_test PRIVATE
  QX_LOG_SCENARIO_PROGRAM="$<TARGET_FILE:framework_log_scenario>")
