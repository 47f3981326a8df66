# Windows x86-64, built with Debian's MinGW-w64 g++ (posix threads variant) and
# run under wine64. The runtime (libgcc, libstdc++, winpthreads) is linked
# statically, so the programs and the DLL need no MinGW DLL beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# A wine prefix of the build's own, no console output from wine itself, no
# offer to install its .NET and HTML runtimes into the new prefix, and UTF-8
# for the names wine passes between Linux and Windows; one wine server for all
# the test programs (wine-run.sh).
set(CMAKE_CROSSCOMPILING_EMULATOR
    env WINEPREFIX=${CMAKE_BINARY_DIR}/wine WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= LC_ALL=C.UTF-8
    /bin/sh ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)

set(FDIPACK_GTEST_SOURCE_DIR /usr/src/googletest)
# Tests are listed when ctest starts, through the emulator, not while building.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# CLI11 and nlohmann-json are header-only: the host's serve, these folders
# alone (cmake/FdipackHostHeaders.cmake).
set(FDIPACK_HOST_HEADER_DIRS /usr/include/CLI /usr/include/nlohmann)
