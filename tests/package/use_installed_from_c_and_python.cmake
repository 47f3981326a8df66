# Uses an installed shared fdipack from C through pkg-config and from Python
# through a package installed with pip into a fresh virtual environment, the
# library found each of the three ways the package looks for it. The package is
# built without a library of its own (FDIPACK_WHEEL_LIBRARY=system).
#   SOURCE_DIR  the project's source tree
#   PREFIX      where fdipack was installed (shared, libdir lib)
#   WORK_DIR    scratch directory
#   C_COMPILER  the C compiler; PYTHON an interpreter with venv
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/run_checked.cmake)
set(image ${SOURCE_DIR}/examples/radio-v5le.img)

# run_expecting(<output> <command>...): runs it; its output must be <output>.
function(run_expecting expected)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT result EQUAL 0 OR NOT output STREQUAL expected)
    message(FATAL_ERROR "${ARGN}\n  gave (${result}) '${output}', not '${expected}'\n${errors}")
  endif()
endfunction()

# C: compiled with what pkg-config says, against the install alone.
set(ENV{PKG_CONFIG_PATH} ${PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_LIBDIR} ${PREFIX}/lib/pkgconfig)
execute_process(COMMAND pkg-config --cflags --libs fdipack
  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "pkg-config does not find fdipack in ${PREFIX}/lib/pkgconfig")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
run(${C_COMPILER} -std=c11 -Wall -Wextra -Werror ${SOURCE_DIR}/docs/examples/read_codeplug.c ${flags}
    -o ${WORK_DIR}/read_codeplug)
set(ENV{LD_LIBRARY_PATH} ${PREFIX}/lib)
execute_process(COMMAND ${WORK_DIR}/read_codeplug ${image} OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT listing MATCHES "^RT 16\n")
  message(FATAL_ERROR "the C example built against the install gave (${result}):\n${listing}")
endif()

# Python: pip builds in the source tree, so it builds a copy, alone.
file(COPY ${SOURCE_DIR}/python DESTINATION ${WORK_DIR}
  PATTERN "__pycache__" EXCLUDE PATTERN "build" EXCLUDE PATTERN "*.egg-info" EXCLUDE PATTERN "LICENSE" EXCLUDE)
file(COPY_FILE ${SOURCE_DIR}/LICENSE ${WORK_DIR}/python/LICENSE)
set(ENV{FDIPACK_WHEEL_LIBRARY} system)
run(${PYTHON} -m venv ${WORK_DIR}/v)
run(${WORK_DIR}/v/bin/pip install --quiet --no-index --no-build-isolation ${WORK_DIR}/python)
# (a newline, not a semicolon, which CMake would take for a list separator)
set(first_block "import fdipack\nprint(fdipack.open(open('${image}','rb').read()).codeplug()[0].name)")
# From the system's library path...
run_expecting("RT\n" ${WORK_DIR}/v/bin/python -c "${first_block}")
# ... from FDIPACK_LIBRARY, the loader's path aside ...
unset(ENV{LD_LIBRARY_PATH})
set(ENV{FDIPACK_LIBRARY} ${PREFIX}/lib/libfdipack.so.1)
run_expecting("RT\n" ${WORK_DIR}/v/bin/python -c "${first_block}")
# ... and from beside the package, installed along with it.
unset(ENV{FDIPACK_LIBRARY})
run_expecting("ImportError\n" ${WORK_DIR}/v/bin/python -c
  "try:\n    import fdipack\nexcept ImportError:\n    print('ImportError')")
file(COPY ${PREFIX}/lib/libfdipack.so.1 DESTINATION ${WORK_DIR}/python/fdipack FOLLOW_SYMLINK_CHAIN)
run(${WORK_DIR}/v/bin/pip install --quiet --no-index --no-build-isolation --force-reinstall ${WORK_DIR}/python)
run_expecting("RT\n" ${WORK_DIR}/v/bin/python -c "${first_block}")
