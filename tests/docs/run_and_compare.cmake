# Runs PROGRAM on ARGUMENT and fails unless its standard output is the text of
# EXPECTED, byte for byte: the output a page shows is the program's own.
# EMULATOR runs the program of a cross build (CMAKE_CROSSCOMPILING_EMULATOR).
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${ARGUMENT} OUTPUT_VARIABLE output RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ${ARGUMENT} failed: ${result}")
endif()
file(READ ${EXPECTED} expected)
if(NOT output STREQUAL expected)
  message(FATAL_ERROR "${PROGRAM} ${ARGUMENT} printed\n${output}\nnot the text of ${EXPECTED}:\n${expected}")
endif()
