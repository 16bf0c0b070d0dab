# The scanner's side of QORIX (tools/qorix-sim/model/), shared by these tests and the plug-in's.
target_link_libraries(qx_test_qorix_support PUBLIC qx_qorix_model qx_test_transport_support)
