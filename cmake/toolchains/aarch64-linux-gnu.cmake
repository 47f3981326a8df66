# Linux aarch64 (char is unsigned), built with Debian's g++-aarch64-linux-gnu
# and run under qemu-user. OpenSSL comes from Debian's multiarch package
# libssl-dev:arm64, which installs beside the host's under /usr.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# The cross C library, and / for the multiarch packages (whose libraries
# CMAKE_LIBRARY_ARCHITECTURE picks) and the header-only CLI11 and nlohmann-json.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /)
# pkg-config, which FindOpenSSL asks first, must describe the target's packages.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu)

# GoogleTest is built for the target from Debian's googletest sources.
set(FDIPACK_GTEST_SOURCE_DIR /usr/src/googletest)
# Tests are listed when ctest starts, through the emulator, not while building.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
