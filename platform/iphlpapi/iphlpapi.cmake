# The IP helper library "iphlpapi.dll" as libiphlpapi.so, beside the host program that the build
# places in plugin/, so that LoadLibraryA finds it there.
add_library(iphlpapi SHARED ${CMAKE_SOURCE_DIR}/platform/iphlpapi/dll/IpHlpApi.cpp)
set_target_properties(iphlpapi PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/plugin)
target_link_libraries(iphlpapi PRIVATE qx_platform)
