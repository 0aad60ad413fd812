# Cross build for 64-bit Windows with the mingw-w64 posix-thread compilers
# (Debian: g++-mingw-w64-x86-64-posix). The runtime is linked statically, so
# pellavoxserver.exe and kelbo.dll need no compiler DLLs beside them. Tests run
# under Wine through the emulator wrapper:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_mingw x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
