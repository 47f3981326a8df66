# Linux s390x (big-endian), built with Debian's g++-s390x-linux-gnu and run
# under qemu-user.
#
# libssl-dev:s390x cannot always be installed beside the host's libssl-dev:
# both are Multi-Arch: same, which requires the same version, and a mirror may
# carry different ones for the two architectures. So OpenSSL comes from
# Debian's libssl-dev:s390x unpacked, not installed, into a folder of the build
# tree (FDIPACK_TARGET_PACKAGES; .ci/run makes it with apt-get download and
# dpkg -x) and is linked statically, so that the programs need no s390x
# libcrypto at run time.
set(FDIPACK_TRIPLE s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross-linux.cmake)

if(FDIPACK_TARGET_PACKAGES)
  if(NOT EXISTS "${FDIPACK_TARGET_PACKAGES}/usr/include/openssl/evp.h")
    message(FATAL_ERROR "${FDIPACK_TARGET_PACKAGES} holds no unpacked libssl-dev:s390x: make it as "
                        "docs/TESTING.md shows, or build without the tool "
                        "(-DFDIPACK_TARGET_PACKAGES= -DFDIPACK_BUILD_TOOLS=OFF)")
  endif()
  list(PREPEND CMAKE_FIND_ROOT_PATH "${FDIPACK_TARGET_PACKAGES}")
  # The package's configuration.h lies in its multiarch folder.
  set(CMAKE_CXX_FLAGS_INIT "-isystem ${FDIPACK_TARGET_PACKAGES}/usr/include/s390x-linux-gnu")
  set(OPENSSL_USE_STATIC_LIBS TRUE)
endif()
