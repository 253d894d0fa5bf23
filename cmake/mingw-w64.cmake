# Cross build for 64-bit Windows with Debian's mingw-w64 (x86_64-w64-mingw32),
# linked statically: the programs need no DLL beyond those of Windows itself.
# Programs built for the tests run under Wine (scripts/wine-run.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(hueshift_mingw x86_64-w64-mingw32)

# The POSIX thread model of the compiler, whose C++ runtime has std::thread
# and std::mutex (GoogleTest and the standard library use them).
find_program(CMAKE_C_COMPILER NAMES ${hueshift_mingw}-gcc-posix ${hueshift_mingw}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${hueshift_mingw}-g++-posix ${hueshift_mingw}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${hueshift_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${hueshift_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
