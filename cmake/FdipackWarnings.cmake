# The warning set every target of the project builds with.
function(fdipack_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(FDIPACK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
