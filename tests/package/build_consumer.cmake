# Builds tests/consumer against fdipack and runs it.
#   SOURCE_DIR   the project's source tree
#   PREFIX       where fdipack was installed (find_package, pkg_config)
#   PACKAGE_DIR  optional: the folder of fdipackConfig.cmake, for a build tree
#   CXX_FLAGS    optional: the compiler flags that build tree was made with
#   WORK_DIR     the consumer's build directory
#   FIND         find_package, pkg_config, or add_subdirectory of SOURCE_DIR
#   SHARED       ON: the program must load libfdipack.so.<major>
#   GENERATOR, CXX_COMPILER, OBJDUMP, SOVERSION  from the enclosing build
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK_DIR})

include(${CMAKE_CURRENT_LIST_DIR}/run_checked.cmake)

# Only the fresh prefix may be found, never a system copy.
set(ENV{PKG_CONFIG_PATH} ${PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_LIBDIR} ${PREFIX}/lib/pkgconfig)
set(package_dir_option "")
if(PACKAGE_DIR)
  # A build tree's library is linked as built there, sanitizers included.
  set(package_dir_option -Dfdipack_DIR=${PACKAGE_DIR} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}")
endif()
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumer -B ${WORK_DIR} -G ${GENERATOR} ${package_dir_option}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_PREFIX_PATH=${PREFIX}
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
    -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF
    -DCONSUMER_FIND=${FIND}
    -DCONSUMER_FDIPACK_SOURCE_DIR=${SOURCE_DIR})
run(${CMAKE_COMMAND} --build ${WORK_DIR})

if(SHARED)
  execute_process(COMMAND ${OBJDUMP} -p ${WORK_DIR}/consumer OUTPUT_VARIABLE dynamic)
  string(FIND "${dynamic}" "libfdipack.so.${SOVERSION}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the consumer does not load libfdipack.so.${SOVERSION}:\n${dynamic}")
  endif()
endif()

run(${WORK_DIR}/consumer)
