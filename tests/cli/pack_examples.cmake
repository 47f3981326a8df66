# Runs the fdipack program (through EMULATOR on a cross build) to pack the
# bundled codeplug in each format and compares each image with the bundled
# examples/radio-<format>.img.
#   cmake -DTOOL=... -DEXAMPLES=... -DSCRATCH=... [-DEMULATOR=...] -P pack_examples.cmake
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
foreach(format v2le v2be v5le v5be)
  set(image "${SCRATCH}/radio-${format}.img")
  execute_process(COMMAND ${EMULATOR} "${TOOL}" pack "${EXAMPLES}/codeplug" -o "${image}" --format ${format}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "fdipack pack --format ${format} failed (${code}): ${out}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${image}" "${EXAMPLES}/radio-${format}.img"
                  RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "fdipack pack --format ${format} writes an image other than examples/radio-${format}.img")
  endif()
endforeach()
file(REMOVE_RECURSE "${SCRATCH}")
