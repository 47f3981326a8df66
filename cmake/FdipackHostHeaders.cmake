# CLI11 and nlohmann-json for a target whose toolchain has no packages of its
# own (MinGW): both are header-only, so the host's headers serve. Only their
# folders are linked into the build tree and put on the include path, never
# the whole of the host's /usr/include, whose C library headers are not the
# target's. FDIPACK_HOST_HEADER_DIRS (from the toolchain file) lists them.
set(fdipack_host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${fdipack_host_headers})
foreach(dir IN LISTS FDIPACK_HOST_HEADER_DIRS)
  if(NOT IS_DIRECTORY ${dir})
    message(FATAL_ERROR "${dir} is missing: install libcli11-dev and nlohmann-json3-dev")
  endif()
  get_filename_component(name ${dir} NAME)
  file(CREATE_LINK ${dir} ${fdipack_host_headers}/${name} SYMBOLIC)
endforeach()
foreach(target CLI11::CLI11 nlohmann_json::nlohmann_json)
  if(NOT TARGET ${target})
    add_library(${target} INTERFACE IMPORTED)
    set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${fdipack_host_headers}
                                               INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${fdipack_host_headers})
  endif()
endforeach()
