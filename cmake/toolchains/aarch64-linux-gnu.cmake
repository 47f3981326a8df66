# Linux aarch64 (char is unsigned), built with Debian's g++-aarch64-linux-gnu
# and run under qemu-user. OpenSSL comes from Debian's multiarch package
# libssl-dev:arm64, which installs beside the host's under /usr.
set(FDIPACK_TRIPLE aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross-linux.cmake)
