// The two pictures of an image's blocks: text rows for a terminal and SVG.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "commands/map_layout.h"

namespace fdipack_cli {

struct TextMapStyle {
    int width = 64;      // characters per block
    bool colour = false;  // ANSI colours
};

// One row per block, the block's first byte on the left: headers grow to the
// right, data grows to the left from the block header at the right end.
void RenderTextMap(const std::vector<BlockMap>& blocks, const TextMapStyle& style, std::ostream& out);

// One column per block, the block's first byte at the bottom: headers grow up,
// data grows down from the block header at the top.
std::string RenderSvgMap(const std::vector<BlockMap>& blocks, const std::string& title);

}  // namespace fdipack_cli
