# The UTF tests replay the fuzz target's seeds and kept crash inputs.
target_compile_definitions(framework_text_utf_conversion_test PRIVATE
  QX_UTF_FUZZ_CORPUS="${CMAKE_SOURCE_DIR}/fuzz/corpus/utf_convert_fuzz")
