# The same libprotobuf parser of the traffic schema as the protocol benchmark.
include(${CMAKE_SOURCE_DIR}/bench/protocol_traffic.cmake)
