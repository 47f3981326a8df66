/*
 * Reads the whole codeplug to total its block sizes, and turns a library exception into the
 * failure text; readable is set only once the loop has run to its end.
 */
#include "commands/codeplug_summary.h"

#include <fdipack/fdipack.h>

#include "codeplug_source.h"

namespace fdipack_cli {

CodeplugSummary SummarizeCodeplug(Kestrom::IFDI& fdi) {
    CodeplugSummary summary;
    try {
        for (const auto& [id, bytes] : ReadCodeplug(fdi)) {
            summary.blocks.emplace_back(id, bytes.size());
            summary.bytes += bytes.size();
        }
        summary.readable = true;
    } catch (const Korvane::Common::Communication::Brakwell::CCustomException& e) {
        summary.failure = e.ErrorId() + ": " + e.Message();
    }
    return summary;
}

}  // namespace fdipack_cli
