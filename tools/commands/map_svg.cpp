// The map as SVG: one column per block, drawn to scale, with the smallest
// records (header list, block header) kept visible.
#include <algorithm>
#include <array>
#include <cstdio>
#include <sstream>
#include <string_view>

#include "analysis/block_survey.h"
#include "commands/map_render.h"

namespace fdipack_cli {

using Kestrom::Analysis::kFreeSpaceLinePercent;

namespace {

constexpr double kColumnWidth = 56;
constexpr double kColumnGap = 30;
constexpr double kColumnHeight = 480;
constexpr double kMargin = 24;
// Leaves room above the columns for the title, whose baseline is at 30.
constexpr double kTop = 56;
constexpr double kMinVisible = 2;  // pixels

// alternate matters only for unit data, where two greens tell neighbouring units apart. DrawLegend
// repeats these colours as literals, so a change here has to be made there too.
const char* FillOf(RegionKind kind, bool alternate) {
    switch (kind) {
        case RegionKind::Headers: return "#2f7fd1";
        case RegionKind::Free: return "#f6f6f6";
        case RegionKind::Data: return alternate ? "#49a84c" : "#6cc46f";
        case RegionKind::VoidData: return "#d9534f";
        case RegionKind::BlockHeader: return "#8e44ad";
    }
    return "#000000";  // GCOVR_EXCL_LINE: the switch names every kind
}

// Two decimals are fine enough for pixels: a third comes out as 0.33. snprintf ends the string
// within the buffer, so the conversion to std::string stops at the right place.
std::string Number(double value) {
    std::array<char, 32> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%.2f", value);
    return buffer.data();
}

// Looks at each source character once, so the ampersand of an entity just added is not escaped
// again: a<b becomes a&lt;b.
std::string Escaped(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

// fill and extra are written as they are. extra has to begin with a space, since it follows
// directly on the closing quote of the fill attribute.
void Rect(std::ostream& svg, double x, double y, double w, double h, const char* fill, const std::string& extra = "") {
    svg << "  <rect x=\"" << Number(x) << "\" y=\"" << Number(y) << "\" width=\"" << Number(w) << "\" height=\""
        << Number(h) << "\" fill=\"" << fill << "\"" << extra << "/>\n";
}

// Only the text itself is escaped; extra is raw markup and has to come from this code, not from
// image data or the title.
void Text(std::ostream& svg, double x, double y, const std::string& text, const std::string& extra = "") {
    svg << "  <text x=\"" << Number(x) << "\" y=\"" << Number(y) << "\"" << extra << ">" << Escaped(text)
        << "</text>\n";
}

// Draws one column with its left edge at x. A block in use gets its regions first, then the frame
// and the free-space line, so that the fills do not cover them; the three lines of labels follow
// for either kind of block.
void DrawBlock(std::ostream& svg, const BlockMap& block, double x) {
    const double bottom = kTop + kColumnHeight;
    // SVG counts y downwards, so offsets are turned round: offset 0 lies at 536, half the block at
    // 296 and the full size at 56. The block's size must not be zero.
    const auto yOf = [&](std::int64_t offset) {
        return bottom - kColumnHeight * static_cast<double>(offset) / static_cast<double>(block.size);
    };
    if (!block.inUse) {
        // The fill refers to the hatch pattern that RenderSvgMap defines under this id, so the two
        // names have to stay the same.
        Rect(svg, x, kTop, kColumnWidth, kColumnHeight, "url(#unused)", " stroke=\"#999999\"");
        Text(svg, x + kColumnWidth / 2, kTop + kColumnHeight / 2, "not in use",
             " text-anchor=\"middle\" transform=\"rotate(-90 " + Number(x + kColumnWidth / 2) + " " +
                 Number(kTop + kColumnHeight / 2) + ")\" fill=\"#555555\"");
    } else {
        bool alternate = false;
        for (const auto& region : block.regions) {
            double top = yOf(region.end);
            double height = yOf(region.begin) - top;
            const bool small = region.kind == RegionKind::Headers || region.kind == RegionKind::BlockHeader;
            // In a block of 131072 bytes a block header of 64 bytes would be about 0.23 pixels
            // high, so it is raised to 2. A header list grows upwards from its lower edge and a
            // block header downwards from its upper edge, which keeps both inside the frame.
            if (small && height < kMinVisible) {
                if (region.kind == RegionKind::Headers) top = yOf(region.begin) - kMinVisible;
                height = kMinVisible;
            }
            // Flipped before drawing, so the first unit gets the darker green. Void data in
            // between does not change the turn.
            if (region.kind == RegionKind::Data) alternate = !alternate;
            // A thin edge keeps units apart, and visible even when smaller than a pixel.
            Rect(svg, x, top, kColumnWidth, height, FillOf(region.kind, alternate),
                 region.kind == RegionKind::Data ? " stroke=\"#2e6b30\" stroke-width=\"0.5\"" : "");
        }
        Rect(svg, x, kTop, kColumnWidth, kColumnHeight, "none", " stroke=\"#333333\"");
        const double lineY = yOf(block.freeSpaceLine);
        svg << "  <line x1=\"" << Number(x - 6) << "\" y1=\"" << Number(lineY) << "\" x2=\""
            << Number(x + kColumnWidth + 6) << "\" y2=\"" << Number(lineY) << "\" stroke=\""
            << (block.belowLine ? "#c0392b" : "#e67e22") << "\" stroke-width=\"2\" stroke-dasharray=\"6 3\"/>\n";
    }
    const double centre = x + kColumnWidth / 2;
    Text(svg, centre, bottom + 18, "block " + std::to_string(block.index), " text-anchor=\"middle\"");
    Text(svg, centre, bottom + 34, "lbn " + block.logical, " text-anchor=\"middle\" fill=\"#555555\"");
    std::array<char, 32> free{};
    std::snprintf(free.data(), free.size(), "%.1f%% free", block.freePercent);
    // The third label is the free share for a block in use and the state for one that is not.
    Text(svg, centre, bottom + 50, block.inUse ? free.data() : block.state,
         std::string(" text-anchor=\"middle\"") + (block.belowLine ? " fill=\"#c0392b\" font-weight=\"bold\"" : ""));
}

// y is the baseline of the first row, which holds the five colours; the dashed line and its
// explanation form a second row about 25 pixels lower.
void DrawLegend(std::ostream& svg, double y) {
    struct Entry {
        const char* fill;
        const char* text;
    };
    constexpr std::array<Entry, 5> kEntries{{{"#2f7fd1", "unit headers (grow up)"},
                                             {"#6cc46f", "unit data (grows down)"},
                                             {"#d9534f", "void unit data"},
                                             {"#f6f6f6", "free"},
                                             {"#8e44ad", "block header"}}};
    double x = kMargin;
    for (const auto& entry : kEntries) {
        Rect(svg, x, y - 11, 14, 14, entry.fill, " stroke=\"#333333\"");
        Text(svg, x + 20, y, entry.text);
        // The text's real width is not known here, so 7 pixels a character are allowed, plus 40
        // for the box and the gaps. The entry "free" moves x on by 68.
        x += 40 + 7 * static_cast<double>(std::string_view(entry.text).size());
    }
    svg << "  <line x1=\"" << Number(kMargin) << "\" y1=\"" << Number(y + 20) << "\" x2=\"" << Number(kMargin + 14)
        << "\" y2=\"" << Number(y + 20) << "\" stroke=\"#e67e22\" stroke-width=\"2\" stroke-dasharray=\"6 3\"/>\n";
    Text(svg, kMargin + 20, y + 25,
         "the " + std::to_string(kFreeSpaceLinePercent) +
             " % free-space line: data below it leaves the block short of free space (red)");
}

}  // namespace

std::string RenderSvgMap(const std::vector<BlockMap>& blocks, const std::string& title) {
    // An empty list counts as one column, so the width below does not take in a negative gap.
    const double columns = static_cast<double>(std::max<std::size_t>(blocks.size(), 1));
    // Three blocks need only 276 pixels and get the minimum of 980, which leaves room for the
    // legend; twelve blocks need 1050 and get that.
    const double width = std::max(2 * kMargin + columns * kColumnWidth + (columns - 1) * kColumnGap, 980.0);
    // The 120 pixels under the columns hold the block labels, down to 50, and the legend, whose
    // rows start at 80 and 105.
    const double height = kTop + kColumnHeight + 120;
    std::ostringstream svg;
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << Number(width) << "\" height=\"" << Number(height)
        << "\" viewBox=\"0 0 " << Number(width) << " " << Number(height)
        << "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    svg << "  <defs><pattern id=\"unused\" width=\"8\" height=\"8\" patternUnits=\"userSpaceOnUse\">"
           "<rect width=\"8\" height=\"8\" fill=\"#e4e4e4\"/><path d=\"M0 8 L8 0\" stroke=\"#bbbbbb\"/>"
           "</pattern></defs>\n";
    // The background has to be drawn first, because SVG paints later elements over earlier ones.
    Rect(svg, 0, 0, width, height, "#ffffff");
    Text(svg, kMargin, 30, title, " font-size=\"16\" font-weight=\"bold\"");
    for (std::size_t i = 0; i < blocks.size(); ++i)
        DrawBlock(svg, blocks[i], kMargin + static_cast<double>(i) * (kColumnWidth + kColumnGap));
    DrawLegend(svg, kTop + kColumnHeight + 80);
    svg << "</svg>\n";
    return svg.str();
}

}  // namespace fdipack_cli
