// An image shown record by record for dump: the fields of every block header,
// unit header and fixed unit header labelled, the bytes between them plain.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/image_analysis.h"
#include "analysis/labelled_field.h"

namespace Kestrom::Analysis {

// One piece of the dump: a record shown field by field, or plain bytes.
struct DumpItem {
    std::string title;
    std::int64_t start = 0;
    std::vector<std::uint8_t> bytes;
    std::vector<LabelledField> fields;  // empty for plain bytes
};

// A block from its first byte to its block header.
std::vector<DumpItem> DumpBlock(ImageAnalysis& analysis, std::int64_t block);
// Every unit header of element (id, type), each with its data.
std::vector<DumpItem> DumpElement(ImageAnalysis& analysis, std::uint64_t id, std::uint64_t type);

}  // namespace Kestrom::Analysis
