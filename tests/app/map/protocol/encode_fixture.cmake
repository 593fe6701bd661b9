# cmake -DPROTOC=... -DPROTO_DIR=... -DPROTO=... -DMESSAGE=... -DIN=... -DOUT=... -P encode_fixture.cmake
# Encodes a text-format message into its binary form with protoc --encode.
include(${CMAKE_CURRENT_LIST_DIR}/../../../../cmake/EncodeFixtures.cmake)
