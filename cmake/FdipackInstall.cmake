# Install rules: the library, its public headers (with the generated export.h
# and version.h), the command-line tool when it is built, a CMake package
# (find_package(fdipack 1) -> fdipack::fdipack) and a pkg-config file.
include(CMakePackageConfigHelpers)

set(FDIPACK_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/fdipack)
set(FDIPACK_PKGCONFIG_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS fdipack
  EXPORT fdipackTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT fdipack_development
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT fdipack_runtime
          NAMELINK_COMPONENT fdipack_development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT fdipack_runtime)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/fdipack
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT fdipack_development
  FILES_MATCHING PATTERN "*.h")
# export.h and version.h are written into src/'s build tree.
get_target_property(fdipack_binary_dir fdipack BINARY_DIR)
install(FILES
    ${fdipack_binary_dir}/include/fdipack/export.h
    ${fdipack_binary_dir}/include/fdipack/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/fdipack
  COMPONENT fdipack_development)

# The command-line tool, when this build makes it: the executable whose file
# name is fdipack (its target cannot be called fdipack, the library is).
foreach(tool fdipack_tool fdipack_cli)
  if(TARGET ${tool})
    get_target_property(tool_type ${tool} TYPE)
    if(tool_type STREQUAL "EXECUTABLE")
      install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT fdipack_tool)
    endif()
  endif()
endforeach()

# Its man pages and completion scripts, where the build wrote them (native
# builds); zsh looks in vendor-completions for what the system's packages
# bring, in site-functions for the rest.
if(TARGET fdipack_man_pages)
  get_target_property(fdipack_tools_binary_dir fdipack_man_pages BINARY_DIR)
  set(shell_files ${fdipack_tools_binary_dir}/share)
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(zsh_default ${CMAKE_INSTALL_DATAROOTDIR}/zsh/vendor-completions)
  else()
    set(zsh_default ${CMAKE_INSTALL_DATAROOTDIR}/zsh/site-functions)
  endif()
  set(FDIPACK_ZSH_COMPLETION_DIR ${zsh_default} CACHE STRING "Where the zsh completion function _fdipack is installed")
  install(DIRECTORY ${shell_files}/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT fdipack_tool FILES_MATCHING PATTERN "*.1")
  install(FILES ${shell_files}/fdipack.bash DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
    RENAME fdipack COMPONENT fdipack_tool)
  install(FILES ${shell_files}/_fdipack DESTINATION ${FDIPACK_ZSH_COMPLETION_DIR} COMPONENT fdipack_tool)
  install(FILES ${shell_files}/fdipack.fish DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/fish/vendor_completions.d
    COMPONENT fdipack_tool)
endif()

# The licence, with the library that everything else needs (the Debian
# packages carry it as each one's copyright file instead).
if(NOT FDIPACK_DEBIAN_PACKAGES)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT fdipack_runtime)
endif()

install(EXPORT fdipackTargets
  NAMESPACE fdipack::
  DESTINATION ${FDIPACK_CMAKE_INSTALL_DIR}
  COMPONENT fdipack_development)
# The build tree is a package too: fdipack_DIR=<build dir> finds the targets
# built there, beside the config files written below.
export(EXPORT fdipackTargets
  NAMESPACE fdipack::
  FILE ${PROJECT_BINARY_DIR}/fdipackTargets.cmake)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/fdipackConfig.cmake.in
  ${PROJECT_BINARY_DIR}/fdipackConfig.cmake
  INSTALL_DESTINATION ${FDIPACK_CMAKE_INSTALL_DIR})
# A host asking for major version 1 accepts every 1.x; 2.0 would break it.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/fdipackConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/fdipackConfig.cmake
    ${PROJECT_BINARY_DIR}/fdipackConfigVersion.cmake
  DESTINATION ${FDIPACK_CMAKE_INSTALL_DIR}
  COMPONENT fdipack_development)

# pkg-config: the prefix is named relative to the file's own directory, so that
# an install moved with `cmake --install --prefix` still finds its files. An
# absolute libdir does not move with the prefix: the configured prefix is kept
# then. GNUInstallDirs directories may be given relative to the prefix or
# absolute; an absolute one is written as it stands.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(FDIPACK_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH fdipack_pc_up "/prefix/${FDIPACK_PKGCONFIG_INSTALL_DIR}" "/prefix")
  string(REGEX REPLACE "/$" "" fdipack_pc_up "${fdipack_pc_up}")
  set(FDIPACK_PC_PREFIX "\${pcfiledir}/${fdipack_pc_up}")
endif()
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(FDIPACK_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(FDIPACK_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
# A static library's header must see the same FDIPACK_STATIC_DEFINE it was built with.
get_target_property(fdipack_installed_type fdipack TYPE)
if(fdipack_installed_type STREQUAL "STATIC_LIBRARY")
  set(FDIPACK_PC_CFLAGS " -DFDIPACK_STATIC_DEFINE")
else()
  set(FDIPACK_PC_CFLAGS "")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/fdipack.pc.in ${PROJECT_BINARY_DIR}/fdipack.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/fdipack.pc
  DESTINATION ${FDIPACK_PKGCONFIG_INSTALL_DIR}
  COMPONENT fdipack_development)
