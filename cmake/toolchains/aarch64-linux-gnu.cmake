# Linux aarch64 (char is unsigned), built with Debian's g++-aarch64-linux-gnu
# and run under qemu-user. OpenSSL comes from Debian's multiarch package
# libssl-dev:arm64, which installs beside the host's under /usr.
set(FDIPACK_TRIPLE aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross-linux.cmake)

# The tests that fork are linked statically: under qemu-user 7.2 the child of
# a fork in a dynamically linked aarch64 program hangs. The linker's warnings
# about getaddrinfo and dlopen in static programs concern code of libcrypto
# and GoogleTest that the tests never reach.
set(FDIPACK_FORKING_TEST_LINK_OPTIONS -static)
set(OPENSSL_USE_STATIC_LIBS TRUE)
