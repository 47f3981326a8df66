# fdipack_c_program(name source library): a C11 program built with warnings as
# errors, and under the sanitizers with the runtime the library was built with.
enable_language(C)

string(REGEX MATCHALL "-fsanitize=[^ ]+|-fno-sanitize-recover=[^ ]+" FDIPACK_C_SANITIZERS "${CMAKE_CXX_FLAGS}")
math(EXPR FDIPACK_VERSION_NUMBER_VALUE
  "${PROJECT_VERSION_MAJOR} * 1000000 + ${PROJECT_VERSION_MINOR} * 1000 + ${PROJECT_VERSION_PATCH}")

function(fdipack_c_program name source library)
  add_executable(${name} ${source})
  set_target_properties(${name} PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
  target_compile_options(${name} PRIVATE -Wall -Wextra -Wpedantic -Werror ${FDIPACK_C_SANITIZERS})
  target_link_options(${name} PRIVATE ${FDIPACK_C_SANITIZERS})
  target_compile_definitions(${name} PRIVATE
    FDIPACK_TEST_VERSION="${PROJECT_VERSION}"
    FDIPACK_TEST_VERSION_NUMBER=${FDIPACK_VERSION_NUMBER_VALUE}u)
  target_link_libraries(${name} PRIVATE ${library})
endfunction()
