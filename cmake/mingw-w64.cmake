# Cross build for 64-bit Windows with Debian's mingw-w64. The -posix compilers
# are the ones whose C++ library has std::thread and std::mutex. Programs link
# statically, so a test .exe needs no runtime DLLs beside it and runs under wine
# as it stands (tools/wine-run is the emulator that CTest runs it with).
#
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_qr_triple x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER ${_qr_triple}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER ${_qr_triple}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER ${_qr_triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_qr_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Each test program runs under wine in a prefix of its own inside the build folder.
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run;--prefix=${CMAKE_BINARY_DIR}/wineprefix;--test")
