# Configures, builds and installs the library alone, from the source tree into
# a fresh prefix, so that a host program can be built against the result.
#   SOURCE_DIR  the project's source tree
#   WORK_DIR    scratch directory: build/ and prefix/ are made below it
#   SHARED      ON or OFF (BUILD_SHARED_LIBS)
#   ABSOLUTE_LIBDIR  ON gives CMAKE_INSTALL_LIBDIR as an absolute path, and
#                    the prefix at configure time; OFF a relative libdir, and
#                    the prefix only at install time (cmake --install --prefix)
#   GENERATOR, CXX_COMPILER, WERROR  taken over from the enclosing build
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK_DIR})
set(build ${WORK_DIR}/build)
set(prefix ${WORK_DIR}/prefix)

if(ABSOLUTE_LIBDIR)
  set(libdir ${prefix}/lib)
  set(configured_prefix ${prefix})
else()
  set(libdir lib)
  # Nothing may land here: the install names its own prefix.
  set(configured_prefix ${WORK_DIR}/configured-prefix)
endif()

# The shared install also carries the command-line tool, where the tree has one.
if(SHARED AND EXISTS ${SOURCE_DIR}/tools/CMakeLists.txt)
  set(with_tool ON)
else()
  set(with_tool OFF)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/run_checked.cmake)

run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_INSTALL_PREFIX=${configured_prefix}
    -DCMAKE_INSTALL_LIBDIR=${libdir}
    -DBUILD_SHARED_LIBS=${SHARED}
    -DFDIPACK_WERROR=${WERROR}
    -DFDIPACK_INSTALL=ON
    -DFDIPACK_BUILD_TESTS=OFF
    -DFDIPACK_BUILD_TOOLS=${with_tool}
    -DFDIPACK_BUILD_BENCHMARKS=OFF
    -DFDIPACK_BUILD_FUZZERS=OFF)
run(${CMAKE_COMMAND} --build ${build})
run(${CMAKE_COMMAND} --install ${build} --prefix ${prefix})
if(EXISTS ${WORK_DIR}/configured-prefix)
  message(FATAL_ERROR "cmake --install --prefix ${prefix} wrote into the configured prefix")
endif()
if(with_tool AND NOT EXISTS ${prefix}/bin/fdipack)
  message(FATAL_ERROR "the fdipack tool was not installed into ${prefix}/bin")
endif()
# With the tool, its man pages and completion scripts (a native build writes
# them), and the licence in any case.
set(installed share/doc/fdipack/LICENSE)
if(with_tool)
  list(APPEND installed share/man/man1/fdipack.1 share/man/man1/fdipack-pack.1
    share/bash-completion/completions/fdipack share/zsh/site-functions/_fdipack
    share/fish/vendor_completions.d/fdipack.fish)
endif()
foreach(file IN LISTS installed)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "cmake --install did not install ${file} into ${prefix}")
  endif()
endforeach()
if(with_tool)
  execute_process(COMMAND bash -c "source '${prefix}/share/bash-completion/completions/fdipack' && complete -p fdipack"
    OUTPUT_VARIABLE registered RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT registered STREQUAL "complete -o filenames -F _fdipack fdipack\n")
    message(FATAL_ERROR "the installed bash completion does not register fdipack (${result}): ${registered}")
  endif()
endif()

# Whatever the libdir was given as, the pkg-config file must name the real one,
# and a prefix given at install time must reach it.
file(READ ${prefix}/lib/pkgconfig/fdipack.pc pc)
if(ABSOLUTE_LIBDIR)
  set(expected "prefix=${prefix}\n" "libdir=${prefix}/lib\n")
else()
  set(expected "prefix=\${pcfiledir}/../..\n" "libdir=\${prefix}/lib\n")
endif()
foreach(line IN LISTS expected)
  string(FIND "${pc}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "fdipack.pc does not hold ${line}:\n${pc}")
  endif()
endforeach()

# The public interface pulls in nothing beyond the standard library.
file(GLOB targets_files ${prefix}/lib/cmake/fdipack/fdipackTargets*.cmake)
foreach(targets_file IN LISTS targets_files)
  file(READ ${targets_file} targets)
  if(targets MATCHES "INTERFACE_LINK_LIBRARIES|find_dependency")
    message(FATAL_ERROR "${targets_file} makes hosts link a dependency")
  endif()
endforeach()
if(pc MATCHES "Requires")
  message(FATAL_ERROR "fdipack.pc requires other packages:\n${pc}")
endif()
