// Where an image keeps its codeplug: the data size of every codeplug unit, as
// the codeplug map lists them, and how many units each flash block holds.
#pragma once

#include <cstdint>
#include <vector>

#include <fdipack/fdi.h>

#include "analysis/block_survey.h"
#include "analysis/parsed_map.h"

namespace Kestrom::Analysis {

struct CodeplugLayout {
    std::vector<std::uint64_t> unitDataSizes;  // codeplug units 1 to N
    std::vector<std::uint64_t> unitsPerBlock;  // one count per flash block
};

// Empty when the image holds no codeplug map the library can parse.
CodeplugLayout ReadCodeplugLayout(IFDI& image);
// The same from the surveys of every block and the map an analysis holds.
CodeplugLayout ReadCodeplugLayout(const std::vector<BlockSurvey>& blocks, const CodeplugMapParse& map);

}  // namespace Kestrom::Analysis
