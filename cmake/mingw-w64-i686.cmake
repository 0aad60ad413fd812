# Cross build for 32-bit Windows (Debian: g++-mingw-w64-i686-posix), for
# vendor libraries that come only as 32-bit DLLs: a process loads libraries
# of its own width only. Static runtime as in the 64-bit build; its tests run
# under Wine's 32-bit side (Debian's wine32):
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
set(CMAKE_SYSTEM_PROCESSOR x86)
set(_mingw i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
