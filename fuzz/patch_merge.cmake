# The fixed old package the patches apply to.
target_compile_definitions(${VI_FUZZ_NAME} PRIVATE
  PATCH_MERGE_OLD="${CMAKE_SOURCE_DIR}/fuzz/support/patch_merge_old.dat")
