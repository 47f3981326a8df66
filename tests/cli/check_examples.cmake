# Runs the example generator into a scratch folder and compares every file it
# writes with the bundled copy in examples/, so that the two never drift apart.
#   cmake -DGENERATOR=... -DEXAMPLES=... -DSCRATCH=... [-DEMULATOR=...] -P check_examples.cmake
# EMULATOR runs the generator of a cross build (CMAKE_CROSSCOMPILING_EMULATOR).
file(REMOVE_RECURSE "${SCRATCH}")
execute_process(COMMAND ${EMULATOR} "${GENERATOR}" "${SCRATCH}" RESULT_VARIABLE code OUTPUT_QUIET)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "the example generator failed: ${code}")
endif()
file(GLOB_RECURSE written RELATIVE "${SCRATCH}" "${SCRATCH}/*")
file(GLOB_RECURSE bundled RELATIVE "${EXAMPLES}" "${EXAMPLES}/codeplug/*" "${EXAMPLES}/*.img")
list(SORT written)
list(SORT bundled)
if(NOT written STREQUAL bundled)
  message(FATAL_ERROR "the generator writes ${written}; examples/ holds ${bundled}")
endif()
foreach(name IN LISTS written)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${SCRATCH}/${name}" "${EXAMPLES}/${name}"
                  RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "examples/${name} is not what the generator writes; run fdipack_examples examples")
  endif()
endforeach()
file(REMOVE_RECURSE "${SCRATCH}")
