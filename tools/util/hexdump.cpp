/*
 * Formats bytes as text for people to read. HexDump walks the input in 16-byte lines and folds
 * repeats, while DumpRecord prints one line per field, using HexBytes for the values. Both add
 * `start` to positions within the span, so the printed offsets are those of the image.
 */
#include "util/hexdump.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "analysis/hex_text.h"

namespace fdipack_cli {

namespace {

constexpr std::size_t kLine = 16;

std::string Offset(std::int64_t value) { return Kestrom::Analysis::HexText(value); }

}  // namespace

std::string HexBytes(std::span<const std::uint8_t> bytes) {
    std::string text;
    std::array<char, 4> buffer{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buffer.data(), buffer.size(), "%02x", bytes[i]);
        if (i > 0) text += ' ';
        text += buffer.data();
    }
    return text;
}

void HexDump(std::ostream& out, std::span<const std::uint8_t> bytes, std::int64_t start, const std::string& indent) {
    bool collapsed = false;
    for (std::size_t at = 0; at < bytes.size(); at += kLine) {
        const auto line = bytes.subspan(at, std::min(kLine, bytes.size() - at));
        // Compares with the line just before in the input, printed or not. A short final line
        // never counts as a repeat.
        const bool repeat = at >= kLine && line.size() == kLine
                            && std::equal(line.begin(), line.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at - kLine));
        const bool last = at + kLine >= bytes.size();
        // The last line is printed even when it repeats, to show where the data ends: 64 zero
        // bytes give the line at 0, one "*", and the line at 48.
        if (repeat && !last) {
            if (!collapsed) out << indent << "*\n";
            collapsed = true;
            continue;
        }
        collapsed = false;
        std::string hex;
        std::string chars;
        for (std::size_t i = 0; i < kLine; ++i) {
            if (i == 8) hex += ' ';
            if (i < line.size()) {
                std::array<char, 4> buffer{};
                // Two digits, a space and the terminating null fill the four characters exactly.
                std::snprintf(buffer.data(), buffer.size(), "%02x ", line[i]);
                hex += buffer.data();
                chars += line[i] >= 0x20 && line[i] < 0x7F ? static_cast<char>(line[i]) : '.';
            } else {
                // Three blanks stand for each absent byte, keeping the character column aligned on
                // a short line.
                hex += "   ";
            }
        }
        out << indent << Offset(start + static_cast<std::int64_t>(at)) << "  " << hex << " |" << chars << "|\n";
    }
}

void DumpRecord(std::ostream& out, const std::string& title, std::span<const std::uint8_t> record,
                std::int64_t start, const std::vector<LabelledField>& fields) {
    out << Offset(start) << "  " << title << '\n';
    std::size_t nameWidth = 0;
    for (const auto& f : fields) nameWidth = std::max(nameWidth, f.name.size());
    for (const auto& f : fields) {
        // A field reaching past the record is left out, as subspan must stay within it: offset 8
        // with width 4 does not fit 10 bytes.
        if (f.offset + f.width > record.size()) continue;
        std::string hex = HexBytes(record.subspan(f.offset, f.width));
        // Four bytes take 11 characters ("ff ff ff ff"). Longer values are not cut; they push the
        // name to the right.
        hex.resize(std::max<std::size_t>(hex.size(), 11), ' ');
        std::string name = f.name;
        name.resize(nameWidth, ' ');
        out << "  " << Offset(start + static_cast<std::int64_t>(f.offset)) << "  " << hex << "  " << name << "  "
            << f.meaning << '\n';
    }
}

}  // namespace fdipack_cli
