# The version is the project's (CMakeLists.txt); every other place that
# writes it must say the same, and the changelog's newest release must be it.
# Usage: cmake -DSOURCE_DIR=<project> -DVERSION=<PROJECT_VERSION> -P check_versions.cmake
set(mismatches "")
function(expect_version file pattern)
  file(READ "${SOURCE_DIR}/${file}" text)
  if(NOT text MATCHES "${pattern}")
    set(mismatches "${mismatches}\n  ${file}: no version found" PARENT_SCOPE)
  elseif(NOT CMAKE_MATCH_1 STREQUAL VERSION)
    set(mismatches "${mismatches}\n  ${file}: ${CMAKE_MATCH_1}, not ${VERSION}" PARENT_SCOPE)
  endif()
endfunction()
expect_version(python/fdipack/_version.py "VERSION = \"([0-9.]+)\"")
expect_version(web/package/package.json "\"version\": \"([0-9.]+)\"")
expect_version(CHANGELOG.md "\n## \\[([0-9.]+)\\] - [0-9]+-[0-9]+-[0-9]+")
if(mismatches)
  message(FATAL_ERROR "versions that differ from the project's ${VERSION}:${mismatches}")
endif()
