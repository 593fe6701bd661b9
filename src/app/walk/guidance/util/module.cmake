# NMalloc and NFree read the thread's block cache on every call. Under -fPIC
# a thread-local read is a call to __tls_get_addr, which makes the fast paths
# save registers; a TLS descriptor call clobbers nothing (gcc, x86-64).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  target_compile_options(${VI_MODULE_NAME} PRIVATE -mtls-dialect=gnu2)
endif()
