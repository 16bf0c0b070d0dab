# block_path_bench drives the scan session over an in-process device whose side of the key
# exchange and block encryption is the simulator's (OpenSSL).
target_link_libraries(block_path_bench PRIVATE qx_qorix qx_qorix_device_security)
