# Line and branch coverage of the library and the tool (FDIPACK_COVERAGE=ON,
# g++ only). Every target is built with --coverage; after the tests have run,
# the target coverage_report prints gcovr's table and summary for src/ and the
# summary for tools/. Branches of throw expressions, branches gcov marks
# unreachable and the branches of lines that hold no decision
# (FdipackBranchPattern.cmake) are left out: they are the compiler's exception
# paths, not decisions of the code. Nothing fails on a percentage.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  message(FATAL_ERROR "FDIPACK_COVERAGE needs g++ (gcov), not ${CMAKE_CXX_COMPILER_ID}")
endif()
find_program(FDIPACK_GCOVR gcovr REQUIRED)
include(${CMAKE_CURRENT_LIST_DIR}/FdipackBranchPattern.cmake)

add_compile_options(--coverage)
add_link_options(--coverage)

# The counts are searched for in this build alone: searched from the root, gcovr
# would also walk the other builds, and a MinGW build's wine prefix links its
# drive Z: to the whole file system. The static library and the shared one the
# C and Python tests load are linked from the same objects, so their counts
# add up in one set of files. (The filter is relative to the working folder,
# the build.)
set(fdipack_gcovr ${FDIPACK_GCOVR} --root ${PROJECT_SOURCE_DIR} --object-directory ${PROJECT_BINARY_DIR}
    --exclude-throw-branches --exclude-unreachable-branches
    --exclude-branches-by-pattern ${FDIPACK_NO_DECISION_PATTERN} ${PROJECT_BINARY_DIR})
add_custom_target(coverage_report
  COMMAND ${CMAKE_COMMAND} -E echo "coverage of src/"
  COMMAND ${fdipack_gcovr} --filter ${PROJECT_SOURCE_DIR}/src/ --print-summary
  COMMAND ${CMAKE_COMMAND} -E echo "coverage of tools/"
  COMMAND ${fdipack_gcovr} --filter ${PROJECT_SOURCE_DIR}/tools/ --print-summary --output ${PROJECT_BINARY_DIR}/coverage_tools.txt
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
  COMMENT "gcovr: line and branch coverage of src/ and tools/"
  VERBATIM)
