# scan_bench starts the host (with the plug-in) and the simulator as processes.
if(TARGET scan_bench)
  if(TARGET qorix-host AND TARGET qorix-sim AND TARGET qorix)
    target_compile_definitions(scan_bench PRIVATE
      QX_BENCH_HOST="$<TARGET_FILE:qorix-host>"
      QX_BENCH_SIM="$<TARGET_FILE:qorix-sim>"
      QX_BENCH_PLUGIN="$<TARGET_FILE:qorix>")
    add_dependencies(scan_bench qorix-host qorix-sim qorix)
    # The bare reader's key pair comes from the simulator's device side.
    target_link_libraries(scan_bench PRIVATE qx_qorix_device_security Threads::Threads)
  else()
    set_target_properties(scan_bench PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endif()
