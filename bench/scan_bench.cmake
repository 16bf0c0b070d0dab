# scan_bench starts the host (with the plug-in) and the simulator as processes, and runs the
# host's own parts (bench/scan/) with the plug-in inside itself over a scanner stand-in.
target_sources(scan_bench PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/scan/FastScanner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scan/HeapCount.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scan/InProcessHost.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scan/LoopbackSocket.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scan/ThreadMeter.cpp)
target_compile_definitions(scan_bench PRIVATE
  QX_BENCH_HOST="$<TARGET_FILE:qorix-host>"
  QX_BENCH_SIM="$<TARGET_FILE:qorix-sim>"
  QX_BENCH_PLUGIN="$<TARGET_FILE:qorix>")
add_dependencies(scan_bench qorix-host qorix-sim qorix)
# The bare reader's key pair and the stand-in's replies come from the simulator's device side.
target_link_libraries(scan_bench PRIVATE qx_host_core qx_qorix_device_security PkgConfig::QX_LUA
                      PkgConfig::QX_LOG4CPLUS Threads::Threads ${CMAKE_DL_LIBS})
