# Runs the fdipack program (through EMULATOR on a cross build) with names
# outside ASCII and outside any one ANSI code page, spaces included, as a user
# types them: unpack examples/radio-v5le.img into such a folder and pack it
# back into such a file, which must be the example byte for byte.
#   cmake -DTOOL=... -DEXAMPLES=... -DSCRATCH=... [-DEMULATOR=...] -P program_names.cmake
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
set(folder "${SCRATCH}/кодплаг λ-ü")
set(image "${SCRATCH}/образ λ-é.img")
foreach(step "unpack;${EXAMPLES}/radio-v5le.img;-o;${folder}" "pack;${folder};-o;${image}")
  execute_process(COMMAND ${EMULATOR} "${TOOL}" ${step} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "fdipack ${step} failed (${code}): ${out}")
  endif()
  # The names as given, in what the program says.
  list(GET step -1 written)
  string(FIND "${out}" "into ${written}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "fdipack ${step} does not name ${written}: ${out}")
  endif()
endforeach()
if(NOT IS_DIRECTORY "${folder}" OR NOT EXISTS "${folder}/codeplug.json")
  message(FATAL_ERROR "unpack did not write ${folder}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${image}" "${EXAMPLES}/radio-v5le.img" RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "pack through names outside ASCII writes an image other than examples/radio-v5le.img")
endif()
file(GLOB written RELATIVE "${SCRATCH}" "${SCRATCH}/*")
list(SORT written)
if(NOT written STREQUAL "кодплаг λ-ü;образ λ-é.img")
  message(FATAL_ERROR "the scratch folder holds ${written}, not only the two names given")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
