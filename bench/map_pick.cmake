# The fakes of the controller's layers and engines live with the tests.
target_include_directories(${VI_BENCH_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
