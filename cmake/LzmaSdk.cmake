# The LZMA SDK's C sources, as Debian's lzma-dev installs them, compiled into
# the build single-threaded (_7ZIP_ST). Its CRC-32 is not used: zlib's crc32
# computes the same polynomial.
set(LZMA_SDK_DIR /usr/include/lzma)
foreach(source LzFind.c LzmaDec.c LzmaEnc.c)
  if(NOT EXISTS ${LZMA_SDK_DIR}/${source})
    message(FATAL_ERROR "LZMA SDK source ${LZMA_SDK_DIR}/${source} missing: install lzma-dev")
  endif()
endforeach()

add_library(lzma_sdk STATIC
  ${LZMA_SDK_DIR}/LzFind.c
  ${LZMA_SDK_DIR}/LzmaDec.c
  ${LZMA_SDK_DIR}/LzmaEnc.c)
target_compile_definitions(lzma_sdk PUBLIC _7ZIP_ST)
# Code includes the SDK as "lzma/LzmaDec.h", "lzma/LzmaEnc.h".
target_include_directories(lzma_sdk SYSTEM PUBLIC /usr/include)
set_target_properties(lzma_sdk PROPERTIES POSITION_INDEPENDENT_CODE ON)
# Optimised in every build type, and left out of the sanitizers (our calls
# into it stay checked): otherwise the encoder takes minutes to pack a debug
# build of the program in the whole-run tests.
target_compile_options(lzma_sdk PRIVATE $<$<CONFIG:Debug>:-O2>)
if(KORVAN_SANITIZE)
  target_compile_options(lzma_sdk PRIVATE -fno-sanitize=all)
endif()
