# WebAssembly with Debian's emscripten (3.1.6, clang-14, binaryen).
#
# C++ exceptions are caught, as the library and the tool need: emscripten turns
# catching off by default. Its JavaScript optimizer, run at every link, finds
# acorn only in Debian's Node.js module folder.
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

# Its libc++ lacks a few C++20 parts the sources use: wasm-libcxx-compat.h.
set(CMAKE_CXX_FLAGS_INIT "-fexceptions -include ${CMAKE_CURRENT_LIST_DIR}/wasm-libcxx-compat.h")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fexceptions")
set(CMAKE_CXX_LINKER_LAUNCHER /usr/bin/env NODE_PATH=/usr/share/nodejs CACHE STRING "")
# CLI11 and nlohmann-json are header-only: the host's serve (FdipackHostHeaders.cmake).
set(FDIPACK_HOST_HEADER_DIRS /usr/include/CLI /usr/include/nlohmann)
