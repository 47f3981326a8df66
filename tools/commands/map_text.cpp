// The map as text: one character stands for a slice of the block and shows the
// most telling thing in it, so that a header list or a block header of a few
// bytes still gets its character.
#include <algorithm>
#include <array>
#include <cstdio>

#include "analysis/block_survey.h"
#include "commands/map_render.h"

namespace fdipack_cli {

using Kestrom::Analysis::kFreeSpaceLinePercent;

namespace {

struct Look {
    char symbol;
    const char* colour;  // ANSI sequence
};

// Ordered from least to most telling.
constexpr std::array<RegionKind, 5> kPriority{RegionKind::Free, RegionKind::Data, RegionKind::VoidData,
                                              RegionKind::Headers, RegionKind::BlockHeader};

// The symbols have to match the key printed at the end of RenderTextMap, which spells them out
// again.
Look LookOf(RegionKind kind) {
    switch (kind) {
        case RegionKind::Headers: return {'H', "\x1b[46;30m"};
        case RegionKind::Free: return {'.', "\x1b[2m"};
        case RegionKind::Data: return {'#', "\x1b[42;30m"};
        case RegionKind::VoidData: return {'x', "\x1b[41;30m"};
        case RegionKind::BlockHeader: return {'B', "\x1b[45;30m"};
    }
    return {'?', ""};  // GCOVR_EXCL_LINE: the switch names every kind
}

// The rank is the position in kPriority, so reordering that list changes which region wins a
// shared character: Free is 0 and BlockHeader is 4.
int Rank(RegionKind kind) {
    for (std::size_t i = 0; i < kPriority.size(); ++i)
        if (kPriority[i] == kind) return static_cast<int>(i);
    return 0;  // GCOVR_EXCL_LINE: every kind has its rank
}

constexpr const char* kReset = "\x1b[0m";
constexpr const char* kLineColour = "\x1b[1;33m";
constexpr const char* kLineCrossedColour = "\x1b[1;31m";

// Each coloured cell ends with a reset, so no colour runs on into the next cell or the text after
// the row. The escape sequences take no room on the terminal, and a cell stays one column wide
// either way.
std::string Cell(char symbol, const char* colour, bool useColour) {
    if (!useColour) return std::string(1, symbol);
    return std::string(colour) + symbol + kReset;
}

}  // namespace

void RenderTextMap(const std::vector<BlockMap>& blocks, const TextMapStyle& style, std::ostream& out) {
    // Narrower requests are raised to 8 columns, which also keeps the width used as a divisor
    // below above zero.
    const int width = std::max(style.width, 8);
    for (const auto& block : blocks) {
        std::array<char, 64> label{};
        // snprintf cuts a label that does not fit its buffer, so long names cannot write past it.
        std::snprintf(label.data(), label.size(), "%5lld  lbn %-5s %-8s ", static_cast<long long>(block.index),
                      block.logical.c_str(), block.state.c_str());
        out << label.data();
        if (!block.inUse) {
            const std::string row(static_cast<std::size_t>(width), '~');
            out << (style.colour ? std::string("\x1b[2m") + row + kReset : row) << "  not in use\n";
            continue;
        }
        // With a width of 64, a block of 65536 bytes and a line at 20480, the line falls in column
        // 20.
        const std::int64_t lineColumn = block.freeSpaceLine * width / block.size;
        std::string row;
        for (int c = 0; c < width; ++c) {
            // Each slice ends where the next begins, so rounding leaves no gaps: 1000 bytes over
            // 64 columns give 0 to 15, then 15 to 31.
            const std::int64_t begin = block.size * c / width;
            const std::int64_t end = block.size * (c + 1) / width;
            RegionKind shown = RegionKind::Free;
            // A region counts if it shares even one byte with the slice, so a header of a few
            // bytes beats the data beside it. The order of the regions does not matter here,
            // unlike in the SVG.
            for (const auto& region : block.regions)
                if (region.begin < end && begin < region.end && Rank(region.kind) > Rank(shown)) shown = region.kind;
            const auto look = LookOf(shown);
            // In the line's column a free slice shows the line itself and a header slice keeps its
            // H; anything else there becomes the crossing mark. The mark is only as fine as one
            // slice, while the note after the row comes from belowLine.
            if (c == lineColumn && shown == RegionKind::Free) row += Cell('|', kLineColour, style.colour);
            else if (c == lineColumn && shown != RegionKind::Headers) row += Cell('!', kLineCrossedColour, style.colour);
            else row += Cell(look.symbol, look.colour, style.colour);
        }
        std::array<char, 48> tail{};
        std::snprintf(tail.data(), tail.size(), "  %5.1f %% free%s", block.freePercent,
                      block.belowLine ? ", below the line" : "");
        out << row << tail.data() << '\n';
    }
    out << "\nH unit headers (grow right)  # unit data (grows left)  x void unit data  . free  B block header\n"
        << "| the " << kFreeSpaceLinePercent << " % free-space line: data reaching it (!) leaves the block short of space\n";
}

}  // namespace fdipack_cli
