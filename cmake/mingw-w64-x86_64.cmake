# Cross-builds the Windows programs with Debian's mingw-w64 (x86_64, POSIX
# threads for std::thread):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# scripts/build-windows.sh installs the compiler and wine and does this.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(kpx_mingw x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${kpx_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${kpx_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${kpx_mingw}-windres)

# Libraries and headers come from the mingw-w64 tree only; programs (the
# image generator, pkg-config) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${kpx_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests and the generated documents run the programs under wine.
find_program(KPX_WINE NAMES wine64 wine)
if(KPX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KPX_WINE})
endif()
