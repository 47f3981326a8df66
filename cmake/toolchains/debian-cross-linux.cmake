# What the Linux targets share: Debian's cross compiler for FDIPACK_TRIPLE
# (aarch64-linux-gnu, s390x-linux-gnu), its C library under /usr/<triple>, and
# qemu-user to run the programs. Included by the targets' toolchain files.
string(REGEX REPLACE "-.*" "" fdipack_processor "${FDIPACK_TRIPLE}")
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${fdipack_processor})
set(CMAKE_C_COMPILER ${FDIPACK_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${FDIPACK_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${FDIPACK_TRIPLE})

# The cross C library, and / for multiarch packages (whose libraries
# CMAKE_LIBRARY_ARCHITECTURE picks) and the header-only CLI11 and
# nlohmann-json, whose CMake files lie in /usr/share/cmake.
set(CMAKE_FIND_ROOT_PATH /usr/${FDIPACK_TRIPLE} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config, which FindOpenSSL asks first, must describe the target's packages.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${FDIPACK_TRIPLE}/pkgconfig:/usr/share/pkgconfig)

# A full path: tests start the tool through it with execv.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-${fdipack_processor} -L /usr/${FDIPACK_TRIPLE})

# GoogleTest is built for the target from Debian's googletest sources, and the
# tests are listed when ctest starts, through the emulator, not while building.
set(FDIPACK_GTEST_SOURCE_DIR /usr/src/googletest)
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
