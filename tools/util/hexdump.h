// Hexadecimal dumps: 16 bytes a line with their image offsets and characters;
// a run of identical lines is shown once and then "*", as people know it.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "analysis/labelled_field.h"

namespace fdipack_cli {

// Dumps `bytes`, which start at image offset `start`.
void HexDump(std::ostream& out, std::span<const std::uint8_t> bytes, std::int64_t start,
             const std::string& indent = "  ");

// "1e 08"
std::string HexBytes(std::span<const std::uint8_t> bytes);

using Kestrom::Analysis::LabelledField;

// A record shown field by field: "0x0000FFF0  ff ff ff ff  EraseCount  0xFFFFFFFF".
void DumpRecord(std::ostream& out, const std::string& title, std::span<const std::uint8_t> record,
                std::int64_t start, const std::vector<LabelledField>& fields);

}  // namespace fdipack_cli
