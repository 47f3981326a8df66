# Debian packages from the install, with CPack (cpack -G DEB, or the deb
# workflow preset):
#   fdipack          the tool, its man pages and completion scripts
#   libfdipack1      the shared library
#   libfdipack-dev   headers, the static library, the .so link, the CMake
#                    package and the pkg-config file
# Their dependencies on system libraries come from dpkg-shlibdeps (Debian:
# dpkg-dev and file).
get_target_property(fdipack_deb_type fdipack TYPE)
if(NOT fdipack_deb_type STREQUAL "SHARED_LIBRARY")
  message(FATAL_ERROR "the Debian packages need the shared library: configure with -DBUILD_SHARED_LIBS=ON")
endif()

# The -dev package carries the static library beside the shared one: the
# tool's static build of the same sources.
install(FILES $<TARGET_FILE:fdipack_internal> DESTINATION ${CMAKE_INSTALL_LIBDIR} RENAME libfdipack.a
  COMPONENT fdipack_development)

set(fdipack_deb_packages
  fdipack_tool fdipack "utils" "FDI flash images and radio codeplugs: the fdipack tool"
  "fdipack examines, checks, unpacks and packs FDI flash images and the codeplug they hold. With man pages and completion for bash, zsh and fish."
  fdipack_runtime libfdipack1 "libs" "FDI flash images and radio codeplugs: the shared library"
  "libfdipack reads and writes FDI flash images (versions 2 and 5, either byte order) and packs a radio's codeplug into them. C++20, and a C interface with a stable ABI."
  fdipack_development libfdipack-dev "libdevel" "FDI flash images and radio codeplugs: development files"
  "Headers, the static library, the CMake package (find_package(fdipack)) and the pkg-config file of libfdipack.")
set(CPACK_COMPONENTS_ALL "")
while(fdipack_deb_packages)
  list(POP_FRONT fdipack_deb_packages component package section summary description)
  string(TOUPPER ${component} upper)
  list(APPEND CPACK_COMPONENTS_ALL ${component})
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package})
  set(CPACK_DEBIAN_${upper}_PACKAGE_SECTION ${section})
  set(CPACK_DEBIAN_${upper}_DESCRIPTION "${summary}\n${description}")
  # Debian wants the licence of every package as /usr/share/doc/<package>/copyright.
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
    RENAME copyright COMPONENT ${component})
endwhile()
set(CPACK_COMPONENT_FDIPACK_DEVELOPMENT_DEPENDS fdipack_runtime)

set(FDIPACK_PACKAGE_CONTACT "the fdipack authors" CACHE STRING "The Maintainer of the Debian packages")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME fdipack)
set(CPACK_PACKAGE_VENDOR "the fdipack authors")
set(CPACK_PACKAGE_CONTACT "${FDIPACK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libfdipack-dev needs libfdipack1 of its own version.
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# libfdipack1 tells dpkg-shlibdeps what a program linking it depends on.
set(CPACK_DEBIAN_FDIPACK_RUNTIME_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
include(CPack)
