// The codeplug of an image as unpack and diff take it: verify's codeplug checks
// run first, and their errors are damage that is refused unless the caller
// takes it anyway; their warnings are printed. An empty read-out is refused
// too, saying why it is empty.
#pragma once

#include <string>
#include <vector>

#include <fdipack/fdipack.h>

#include "analysis/image_analysis.h"
#include "findings.h"
#include "opened_image.h"
#include "util/console.h"

namespace fdipack_cli {

struct DamagePolicy {
    int exitCode;            // of the refusal of a damaged or an empty codeplug
    bool ignore = false;     // read a damaged codeplug anyway
    std::string ignoreHint;  // how to do so: "--ignore-damage unpacks it anyway"
    std::string unreadableHint;  // what helps when the library cannot read it out at all, if anything
};

struct CheckedCodeplug {
    Kestrom::CodeplugBlockList blocks;
    std::vector<Finding> damage;  // the errors of the checks, when ignored
};

// Refuses (CliError with the policy's exit code) an empty read-out, and a
// damaged codeplug unless the policy ignores it, printing each finding on
// `console`; the library's failure to read the codeplug is an ImageError.
// `analysis` is the analysis of `image`.
CheckedCodeplug ReadCheckedCodeplug(const OpenedImage& image, Kestrom::Analysis::ImageAnalysis& analysis,
                                    const std::string& label, const DamagePolicy& policy, const Console& console);

// "0x0000FE96 checksum: codeplug unit 2 (block GP): stored checksum ..."
std::string FindingLine(const Finding& finding);

}  // namespace fdipack_cli
