# Fails when the extractor stub is larger than LIMIT bytes: every self-extracting archive
# carries it. Run as
#   cmake -DSTUB=<vnsfx.exe> -DLIMIT=<bytes> -P cmake/check_stub_size.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT EXISTS "${STUB}")
  message(FATAL_ERROR "no stub at ${STUB}")
endif()
file(SIZE "${STUB}" size)
if(size GREATER LIMIT)
  message(FATAL_ERROR "${STUB} is ${size} bytes, more than ${LIMIT}")
endif()
message(STATUS "${STUB}: ${size} bytes (at most ${LIMIT})")
