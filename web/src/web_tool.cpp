// The command-line tool inside the module: runs one command over the module's
// in-memory file system and hands back its exit code and both output streams,
// so that the page unpacks, packs, maps and verifies exactly as the tool does.
#include <sstream>
#include <string>
#include <vector>

#include <emscripten/bind.h>
#include <emscripten/val.h>

#include "run.h"

namespace fdipack_web {

namespace {

emscripten::val RunTool(const emscripten::val& args) {
    std::ostringstream out;
    std::ostringstream err;
    const fdipack_cli::Console console{out, err, false};
    const int code = fdipack_cli::RunFdipack(emscripten::vecFromJSArray<std::string>(args), console);
    emscripten::val result = emscripten::val::object();
    result.set("code", code);
    result.set("out", out.str());
    result.set("err", err.str());
    return result;
}

}  // namespace

EMSCRIPTEN_BINDINGS(fdipack_tool) { emscripten::function("runTool", &RunTool); }

}  // namespace fdipack_web
