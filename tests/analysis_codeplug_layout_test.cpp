// Where a damaged image keeps its codeplug (the units' sizes and how many each
// flash block holds) and why its read-out is empty, on the salvage codeplug:
// RT, CD and EF with the map in flash block 0, AB's two units in flash block 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fdipack/fdipack.h>

#include "analysis/codeplug_layout.h"
#include "analysis/verify_checks.h"
#include "support/salvage_codeplug.h"

namespace {

using namespace Kestrom;
using Layout = fdipack_test::SalvageLayout<FDI_TYPE_V2>;
constexpr auto LE = ByteOrder::LittleEndian;
constexpr std::size_t kSlot = Layout::Core::kUnitHeaderSize;

// Positions in the layout are signed; indexing a vector needs an unsigned value.
std::size_t At(std::int64_t pos) { return static_cast<std::size_t>(pos); }

// A copy of element k's unit header in the slot at `to`.
void CopyHeader(ByteVector& image, const Layout& layout, std::int64_t k, std::size_t to) {
    // Only the header's bytes are copied. The original stays in place, so the element has two
    // headers until a case changes one of them.
    std::copy_n(image.begin() + layout.slots[At(k)], kSlot, image.begin() + static_cast<std::ptrdiff_t>(to));
}

TEST(CodeplugLayout, UnitsPerBlockOnlyWhereEachUnitHasOneHeaderInBlockOrder) {
    const ByteVector written = fdipack_test::SalvageImage(FDIVersion::V2x, LE);
    const Layout layout(written, LE);
    const std::size_t freeSlot0 = At(layout.slots[3]) + kSlot;  // after EF's header
    const std::size_t freeSlot1 = At(layout.slots[5]) + kSlot;  // after AB's second
    // RT, CD and EF take one unit each; AB's 1056 bytes are split into 856 and 200. The map's own
    // unit is not listed, nor is it counted in the 3 expected for flash block 0.
    const std::vector<std::uint64_t> sizes{30, 7, 20, 856, 200};
    const auto map = layout.data[0];

    struct Case {
        const char* what;
        // Changes the image in place. The lambdas hold the layout and the slots by reference, so
        // these must outlive the table.
        std::function<void(ByteVector&)> damage;
        std::vector<std::uint64_t> unitDataSizes;
        std::vector<std::uint64_t> unitsPerBlock;
        // No value is expected both where units are read and where the read-out fails instead of
        // coming back empty.
        std::optional<std::string> whyEmpty;
    };
    const std::vector<Case> cases = {
        {"undamaged", [](ByteVector&) {}, sizes, {3, 2, 0}, std::nullopt},
        {"a copy of CD's header as element 9, and one of type 3: neither is a codeplug unit",
         [&](ByteVector& image) {
             CopyHeader(image, layout, 2, freeSlot0);
             // The first header byte is the low byte of the element id, so the copied element 2
             // becomes element 9.
             image[freeSlot0] = 9;
             CopyHeader(image, layout, 2, freeSlot0 + kSlot);
             auto& typeAttr = image[freeSlot0 + kSlot + 7];  // type in the high nibble
             // The low nibble is kept, so that the type is the one thing changed in this copy.
             typeAttr = static_cast<std::uint8_t>((typeAttr & 0x0F) | 0x30);
         },
         sizes, {3, 2, 0}, std::nullopt},
        {"CD's header twice in flash block 0", [&](ByteVector& image) { CopyHeader(image, layout, 2, freeSlot0); },
         sizes, {}, std::nullopt},
        {"CD's header invalid, its copy in flash block 1: the units leave block order",
         [&](ByteVector& image) {
             // Element 2 then lies in flash block 1 while element 3 is still in block 0.
             CopyHeader(image, layout, 2, freeSlot1);
             // Byte 6 of a unit header holds its status.
             image[At(layout.slots[2]) + 6] = FDI_TYPE_V2::UNIT_STATUS_INVALID;
         },
         sizes, {}, std::nullopt},
        {"AB's second header erased",
         [&](ByteVector& image) { std::fill_n(image.begin() + layout.slots[5], kSlot, 0xFF); }, sizes, {}, std::nullopt},
        {"the RT record's id changed: the map holds no records",
         [&](ByteVector& image) { image[At(layout.Record(0).start)] = 0; }, {}, {},
         "the codeplug map holds no record of block RT, by which the read-out finds the map's records"},
        {"the RT record's id changed and RT as the map's last two bytes",
         [&](ByteVector& image) {
             // The record's id now reads RX, so a search for RT goes on to the bytes planted at
             // the map's end.
             image[At(layout.Record(0).start + 1)] = 'X';
             // These two bytes are map bytes 62 and 63, which leaves no room for the rest of a
             // record.
             image[At(map.end - 2)] = 'R';
             image[At(map.end - 1)] = 'T';
         },
         {}, {}, "the codeplug map's RT record at map byte 62 runs past the map's end"},
        {"the RT record's id changed and R as the map's last byte: the parse raises, the read-out fails",
         [&](ByteVector& image) {
             image[At(layout.Record(0).start + 1)] = 'X';
             // The second letter of an id would lie past the end of the map.
             image[At(map.end - 1)] = 'R';
         },
         {}, {}, std::nullopt},
        {"the map's unit header invalid: no map to read",
         [&](ByteVector& image) { image[At(layout.slots[0]) + 6] = FDI_TYPE_V2::UNIT_STATUS_INVALID; }, {}, {},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case keeps one case's damage out of the next.
        ByteVector image = written;
        c.damage(image);
        const auto fdi = FDIEntity::CreateFDI(image, FDIVersion::V2x, LE);
        const auto read = Analysis::ReadCodeplugLayout(*fdi);
        EXPECT_EQ(read.unitDataSizes, c.unitDataSizes);
        EXPECT_EQ(read.unitsPerBlock, c.unitsPerBlock);
        // Asked of the same image as the layout, since empty sizes alone do not tell why nothing
        // was read.
        EXPECT_EQ(Analysis::WhyCodeplugReadsEmpty(*fdi), c.whyEmpty);
    }
}

}  // namespace
