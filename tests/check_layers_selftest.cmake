# The layer check fails on each kind of include it is there to catch: a tree
# of one offending file per case, checked alone.
# Usage: cmake -DCHECK=<check_layers.cmake> -DWORK=<scratch folder> -P check_layers_selftest.cmake
set(cases
  "src/core/x.h|#include <analysis/y.h>"
  "src/errors/x.h|#include \"format/y.h\""
  "src/format/x.h|#include \"errors/y.h\""
  "src/capi/x.cpp|#include \"util/y.h\""
  "tools/x.cpp|#include \"capi/y.h\""
  "tools/util/x.cpp|#include \"run.h\""
  "tools/util/x.cpp|#include \"commands/y.h\"")
set(missed "")
set(k 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 file)
  list(GET parts 1 line)
  set(tree "${WORK}/layers-${k}")
  math(EXPR k "${k} + 1")
  file(REMOVE_RECURSE "${tree}")
  file(WRITE "${tree}/${file}" "${line}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${CHECK}
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
  if(result EQUAL 0)
    string(APPEND missed "\n  ${file}: ${line}")
  endif()
endforeach()
if(missed)
  message(FATAL_ERROR "the layer check lets these through:${missed}")
endif()
