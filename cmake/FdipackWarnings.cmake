# The warnings every target of the project is built with; errors in CI. The
# library, the tool and the fuzz harnesses are also kept free of shadowed
# names (SHADOW); the typed tests' fixtures name their traits T on purpose.
function(fdipack_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if("SHADOW" IN_LIST ARGN)
    target_compile_options(${target} PRIVATE -Wshadow)
  endif()
  if(FDIPACK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
