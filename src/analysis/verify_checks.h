// The checks of an image that verify runs. Each adds every finding of its kind,
// not only the first, so that one run shows all that is wrong with an image.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <fdipack/fdipack.h>

#include "analysis/block_survey.h"
#include "analysis/findings.h"
#include "analysis/parsed_map.h"

namespace Kestrom::Analysis {

// Header lists, statuses, attributes, location checks and overlapping data.
void CheckUnitHeaders(IFDI& image, Findings& findings);
// Every element with a valid unit looked up as the library does, and why it fails.
void CheckElementLookUp(IFDI& image, Findings& findings);

// The library's read-out of the codeplug, as the codeplug checks make it last.
struct CodeplugReadOut {
    CodeplugBlockList blocks;
    bool failed = false;
    std::string errorId;  // the library's, when the read-out failed
    std::string failure;  // why it failed
};

// The codeplug map, the fixed unit headers and the unit checksums, which the
// library's read-out does not check, and then the read-out itself, which is
// left in `readOut` when one is given and the checks got that far.
void CheckCodeplug(IFDI& image, Findings& findings, std::optional<CodeplugReadOut>* readOut = nullptr);
// Every block below the free-space line.
void CheckFreeSpace(IFDI& image, Findings& findings);
// Bytes other than 0xFF where the format keeps flash erased: the gap of a block
// in use between its header list and its data, and the free block.
void CheckErasedSpace(IFDI& image, Findings& findings);

// The same checks over the surveys of the image's blocks an analysis holds.
void CheckUnitHeaders(IFDI& image, const std::vector<BlockSurvey>& blocks, Findings& findings);
void CheckFreeSpace(const std::vector<BlockSurvey>& blocks, Findings& findings);
void CheckErasedSpace(IFDI& image, const std::vector<BlockSurvey>& blocks, Findings& findings);
// The codeplug checks and read-out over the surveys and the map an analysis holds.
void CheckCodeplug(IFDI& image, const std::vector<BlockSurvey>& blocks, const CodeplugMapParse& map, Findings& findings,
                   std::optional<CodeplugReadOut>* readOut);

// Every check of verify, the findings in the order of their offsets.
Findings VerifyImage(IFDI& image);
// Why the library's read-out of the codeplug is empty, when it is.
std::optional<std::string> WhyCodeplugReadsEmpty(IFDI& image);
std::optional<std::string> WhyCodeplugReadsEmpty(const CodeplugMapParse& map);

}  // namespace Kestrom::Analysis
