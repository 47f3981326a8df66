# Fails unless PAGE holds each file of EXAMPLES verbatim, so that the examples
# a page shows are the ones the tests compile and run.
cmake_minimum_required(VERSION 3.25)
file(READ ${PAGE} page)
foreach(example IN LISTS EXAMPLES)
  file(READ ${example} text)
  string(FIND "${page}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${PAGE} does not show ${example} as it stands")
  endif()
endforeach()
