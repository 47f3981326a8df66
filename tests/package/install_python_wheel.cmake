# `pip install ./python` into a fresh virtual environment, offline, as the
# README says: the build backend builds libfdipack with CMake and puts it in
# the package, so the README's Python example runs with no variable set.
#   SOURCE_DIR  the project's source tree
#   WORK_DIR    scratch directory
#   PYTHON      an interpreter with venv
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/source)
include(${CMAKE_CURRENT_LIST_DIR}/run_checked.cmake)

# pip builds in the source tree, so a copy of what the wheel is built from.
foreach(part CMakeLists.txt LICENSE cmake src include python examples)
  file(COPY ${SOURCE_DIR}/${part} DESTINATION ${WORK_DIR}/source
    PATTERN "__pycache__" EXCLUDE PATTERN "build" EXCLUDE PATTERN "*.egg-info" EXCLUDE)
endforeach()

unset(ENV{FDIPACK_LIBRARY})
unset(ENV{LD_LIBRARY_PATH})
unset(ENV{PYTHONPATH})
run(${PYTHON} -m venv ${WORK_DIR}/v)
run(${WORK_DIR}/v/bin/pip install --quiet --no-index --no-build-isolation ${WORK_DIR}/source/python)

# A wheel for this platform, with the library in it and the licence beside.
file(GLOB wheel_files ${WORK_DIR}/v/lib/python3*/site-packages/fdipack-*.dist-info/WHEEL)
file(READ "${wheel_files}" wheel)
if(NOT wheel MATCHES "\nTag: py3-none-([a-z0-9_]+)\n" OR CMAKE_MATCH_1 STREQUAL "any")
  message(FATAL_ERROR "the wheel is not tagged for a platform:\n${wheel}")
endif()
file(GLOB bundled ${WORK_DIR}/v/lib/python3*/site-packages/fdipack/libfdipack.so.1)
file(GLOB licence ${WORK_DIR}/v/lib/python3*/site-packages/fdipack-*.dist-info/LICENSE)
if(NOT bundled OR NOT licence)
  message(FATAL_ERROR "the installed package lacks libfdipack.so.1 ('${bundled}') or LICENSE ('${licence}')")
endif()

# The README's first Python example, run from the top of the tree.
file(READ ${SOURCE_DIR}/README.md readme)
if(NOT readme MATCHES "```python\n([^`]*)```")
  message(FATAL_ERROR "README.md shows no Python example")
endif()
file(WRITE ${WORK_DIR}/readme_example.py "${CMAKE_MATCH_1}")
execute_process(COMMAND ${WORK_DIR}/v/bin/python ${WORK_DIR}/readme_example.py
  WORKING_DIRECTORY ${WORK_DIR}/source RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0 OR NOT output MATCHES "^v5le \\['RT', 'GP', ")
  message(FATAL_ERROR "the README's Python example gave (${result}):\n${output}${errors}")
endif()
message(STATUS "${output}")
