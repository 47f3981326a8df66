// Byte order and the on-flash records of both versions, checked byte for byte.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <type_traits>

#include "format/block_info.h"
#include "format/group_sequence_table.h"
#include "format/unit_header.h"
#include "support/hex.h"

using namespace Kestrom;
using fdipack_test::Hex;
using fdipack_test::ToHex;

namespace {

constexpr auto LE = ByteOrder::LittleEndian;
constexpr auto BE = ByteOrder::BigEndian;

// Makes a view at position 0 and dereferences it unchecked, so the buffer must hold at least one
// whole record. The view works on the vector's own bytes: later writes to either show in the
// other, and the vector must outlive the view and not be resized.
template <class View>
View Over(std::vector<std::uint8_t>& bytes) {
    return *ViewAt<View>(bytes, 0);
}

}  // namespace

// The source is cut to the width of the destination before its bytes are swapped: 0x12345678 as 16
// bits is 0x5678 and gives 0x7856. The first argument only fixes the type, which is why 0xAAAA
// leaves no trace. A negative source works on its bit pattern: -2 ends in 0xFFFE and gives 0xFEFF.
TEST(ByteOrderTest, ReverseBytesKeepsLowBytesOfTheDestinationWidth) {
    EXPECT_EQ((ReverseBytes<std::uint16_t, std::uint64_t>(0xAAAA, 0x12345678)), 0x7856);
    EXPECT_EQ((ReverseBytes<std::uint8_t, std::uint32_t>(0, 0x1FF)), 0xFF);
    EXPECT_EQ((ReverseBytes<std::uint32_t, std::uint64_t>(0, 0x1122334455667788ull)), 0x88776655u);
    EXPECT_EQ(ReverseBytes<std::uint16_t>(0x0102), 0x0201);
    EXPECT_EQ(ReverseBytes<std::uint8_t>(0x5A), 0x5A);
    EXPECT_EQ((ReverseBytes<std::uint16_t, std::int32_t>(0, -2)), 0xFEFF);
    // Little endian returns the value cut but unswapped, 0x10203 to 0x0203; big endian swaps after
    // the cut, to 0x0302.
    EXPECT_EQ((FDIAdjustDataBytes<std::uint16_t, std::uint64_t>(0, 0x10203, LE)), 0x0203);
    EXPECT_EQ((FDIAdjustDataBytes<std::uint16_t, std::uint64_t>(0, 0x10203, BE)), 0x0302);
    EXPECT_EQ(FDIAdjustDataBytes<std::uint16_t>(0x0102, LE), 0x0102);
    EXPECT_EQ(FDIAdjustDataBytes<std::uint16_t>(0x0102, BE), 0x0201);
}

TEST(BlockInfoTest, NewHeaderBytesInBothVersionsAndOrders) {
    struct Case {
        bool v5;
        ByteOrder order;
        // Wider than the field of either version, so that 300 (0x12C) can be passed to both:
        // version 2 has one byte and keeps 0x2C, version 5 has two and keeps it all.
        std::uint64_t logical;
        const char* bytes;
    };
    // Version 2 has its status (F0) at byte 8 and its state in the last two bytes; version 5 has
    // the state at bytes 12 and 13 and the status (0000) after it. Only the two-byte numbers of
    // version 5 change with the byte order, since FFFFFFFF and F0F0 read the same both ways.
    const Case cases[] = {
        {false, LE, 3, "FF FF FF FF FF FF FF FF F0 03 01 00 00 00 F0 F0"},
        {false, BE, 3, "FF FF FF FF FF FF FF FF F0 03 01 00 00 00 F0 F0"},
        {false, LE, 300, "FF FF FF FF FF FF FF FF F0 2C 01 00 00 00 F0 F0"},  // 300 mod 256
        {true, LE, 3, "FF FF FF FF FF FF FF FF 03 00 01 00 F0 F0 00 00"},
        {true, BE, 3, "FF FF FF FF FF FF FF FF 00 03 00 01 F0 F0 00 00"},
        {true, LE, 300, "FF FF FF FF FF FF FF FF 2C 01 01 00 F0 F0 00 00"},
    };
    for (const auto& c : cases) {
        // Starts from zeros, so the three bytes of version 2 that no setter touches, 11 to 13,
        // show as 00 in the expected text.
        std::vector<std::uint8_t> bytes(16, 0);
        // Generic because the two versions are unrelated view types with the same setter names.
        // The status for "write" differs between them and is passed in.
        auto write = [&](auto view, std::uint64_t statusWrite) {
            view.SetEraseCount(0xFFFFFFFF, c.order);
            view.SetPhysicalEraseCount(0xFFFFFFFF, c.order);
            view.SetStatus(statusWrite, c.order);
            view.SetLogicalBlockNum(c.logical, c.order);
            view.SetPhysicalCopy(1, c.order);
            // Validity hangs on this value: with FFFF in its place the block would count as free
            // despite its write status.
            view.SetCurrentState(0xF0F0, c.order);
            EXPECT_TRUE(view.IsValid(c.order));
            EXPECT_TRUE(view.IsWrite(c.order));
            EXPECT_FALSE(view.IsFreeBlock(c.order));
            EXPECT_EQ(view.GetLogicalBlockNum(c.order), c.v5 ? c.logical : c.logical % 256);
        };
        // The version is a template argument, so the runtime flag has to choose between two
        // instantiations.
        if (c.v5)
            write(Over<FDIBlockInfo<FDI_TYPE_V5>>(bytes), FDIBlockInfo<FDI_TYPE_V5>::GetBlockStatusValueWrite());
        else
            write(Over<FDIBlockInfo<FDI_TYPE_V2>>(bytes), FDIBlockInfo<FDI_TYPE_V2>::GetBlockStatusValueWrite());
        EXPECT_EQ(ToHex(bytes), c.bytes);
    }
}

TEST(BlockInfoTest, DataBlockStates) {
    struct Case {
        bool v5;
        const char* bytes;
        bool free;
    };
    // A block is in use only if its state is F0F0 and its status is one its version knows;
    // otherwise it counts as free. So F8 means updating in version 2, yet makes a version 5 block
    // free.
    const Case cases[] = {
        {false, "FFFFFFFF FFFFFFFF FFFFFF FFFFFF FFFF", true},
        {true, "FFFFFFFF FFFFFFFF FFFFFF FFFFFF FFFF", true},
        {false, "FFFFFFFF FFFFFFFF F8 00 01 000000 F0F0", false},  // updating
        {false, "FFFFFFFF FFFFFFFF FC 00 01 000000 F0F0", false},  // erasing
        {false, "FFFFFFFF FFFFFFFF FE 00 01 000000 F0F0", false},  // recover
        {false, "FFFFFFFF FFFFFFFF F0 00 01 000000 FFFF", true},   // write, but not valid
        {false, "FFFFFFFF FFFFFFFF 00 00 01 000000 F0F0", true},   // not a state of version 2
        {true, "FFFFFFFF FFFFFFFF 0000 0100 F0F0 00 00", false},   // write
        {true, "FFFFFFFF FFFFFFFF 0000 0100 F0F0 C0 00", false},   // updating
        {true, "FFFFFFFF FFFFFFFF 0000 0100 F0F0 F0 00", false},   // erasing
        {true, "FFFFFFFF FFFFFFFF 0000 0100 F0F0 FC 00", false},   // recover
        {true, "FFFFFFFF FFFFFFFF 0000 0100 F0F0 F8 00", true},
    };
    for (const auto& c : cases) {
        auto bytes = Hex(c.bytes);
        // The answer must not depend on the byte order, not even for the two-byte status of
        // version 5.
        for (auto order : {LE, BE}) {
            const bool isFree = c.v5 ? Over<FDIBlockInfo<FDI_TYPE_V5>>(bytes).IsFreeBlock(order)
                                     : Over<FDIBlockInfo<FDI_TYPE_V2>>(bytes).IsFreeBlock(order);
            EXPECT_EQ(isFree, c.free) << c.bytes;
        }
    }
}

TEST(UnitHeaderTest, ValidSingleInstanceHeaderBytes) {
    struct Case {
        bool v5;
        ByteOrder order;
        const char* bytes;
    };
    // In version 2 the last byte packs the type in its high nibble and the attribute in its low
    // one, so 08 is type 0 with attribute 8. Version 5 adds a table number after the id and ends
    // with a two-byte status, where valid is 0xFF00: "00 FF" in little endian, "FF 00" in big
    // endian.
    const Case cases[] = {
        {false, LE, "02 01 03 00 05 00 1E 08"},
        {false, BE, "01 02 00 03 00 05 1E 08"},
        {true, LE, "02 01 00 00 03 00 05 00 0E 00 00 FF"},
        {true, BE, "01 02 00 00 00 03 00 05 0E 00 FF 00"},
    };
    auto check = [](auto view, const Case& c, std::vector<std::uint8_t>& bytes) {
        view.SetId(0x0102, c.order);
        // Table 0 leaves no bytes in the version 2 rows, because that version has no such field.
        view.SetTable(0, c.order);
        view.SetSize(3, c.order);
        view.SetOffset(5, c.order);
        view.SetStatusValid(c.order);
        view.SetAttribute(view.AttrSingleInstance(), c.order);
        view.SetType(0, c.order);
        view.SetPad(c.order);
        // The view wrote into this same vector, so it can be compared directly with the expected
        // bytes.
        EXPECT_EQ(ToHex(bytes), c.bytes);
        EXPECT_EQ(view.GetId(c.order), 0x0102u);
        EXPECT_EQ(view.GetSize(c.order), 3u);
        EXPECT_EQ(view.GetOffset(c.order), 5u);
        EXPECT_EQ(view.GetType(c.order), 0u);
        EXPECT_EQ(view.GetAttribute(c.order), view.AttrSingleInstance());
        EXPECT_TRUE(view.IsValid(c.order));
        EXPECT_FALSE(view.IsEmpty(c.order) || view.IsInvalid(c.order) || view.IsNotUsed(c.order));
    };
    for (const auto& c : cases) {
        // Filled with FF like erased flash, so a byte that no setter reached would show up as FF
        // in the comparison.
        std::vector<std::uint8_t> bytes(c.v5 ? 12 : 8, 0xFF);
        if (c.v5) check(Over<FDIUnitHeader<FDI_TYPE_V5>>(bytes), c, bytes);
        else check(Over<FDIUnitHeader<FDI_TYPE_V2>>(bytes), c, bytes);
    }
}

TEST(UnitHeaderTest, ErasedNibblesAndStates) {
    auto v2 = Hex("FFFFFFFF FFFFFFFF");
    auto h2 = Over<FDIUnitHeader<FDI_TYPE_V2>>(v2);
    EXPECT_TRUE(h2.IsEmpty(LE));
    // Type and attribute are four bits each, so an erased byte reads as 15 for both.
    EXPECT_EQ(h2.GetType(LE), 15u);
    EXPECT_EQ(h2.GetAttribute(LE), 15u);
    v2[7] = 0x08;
    // Only the low nibble of the argument is used, and the other half of the byte must survive:
    // 0x35 turns 08 into 58, then attribute 0x1E turns that into 5E.
    h2.SetType(0x35, LE);
    EXPECT_EQ(v2[7], 0x58);
    h2.SetAttribute(0x1E, LE);
    EXPECT_EQ(v2[7], 0x5E);
    h2.SetTable(7, LE);  // version 2 has no Table: nothing written
    EXPECT_EQ(ToHex(v2), "FF FF FF FF FF FF FF 5E");
    EXPECT_EQ(h2.GetTable(LE), 0u);
    // The status is changed behind the view's back; it reads the buffer on each call, so the new
    // state shows at once.
    v2[6] = 0x07;
    EXPECT_TRUE(h2.IsNotUsed(LE));
    EXPECT_FALSE(h2.IsValid(LE) || h2.IsInvalid(LE));
    v2[6] = 0x06;
    EXPECT_TRUE(h2.IsInvalid(LE));

    auto v5 = Hex("FFFF FFFF FFFF FFFF FF FF 00 F0");
    auto h5 = Over<FDIUnitHeader<FDI_TYPE_V5>>(v5);
    // The last two bytes are 00 F0: 0xF000 in little endian, which is the invalid status, but
    // 0x00F0 in big endian, which is not.
    EXPECT_TRUE(h5.IsInvalid(LE));
    EXPECT_FALSE(h5.IsInvalid(BE));
    // None of these version 5 values reads as not used, including 7, which has that meaning in
    // version 2.
    for (std::uint64_t status : {0x0000, 0x0007, 0xFF00, 0xF000, 0xFFFF}) {
        h5.SetStatus(status, LE);
        EXPECT_FALSE(h5.IsNotUsed(LE));
    }
    h5.SetTable(0x1234, BE);
    EXPECT_EQ(v5[2], 0x12);
    // The free function must read the same field as the member setter wrote.
    EXPECT_EQ(GetUnitHeaderTable(h5, BE), 0x1234u);
}

TEST(TableEntryTest, FieldsOfBothVersions) {
    // Version 2 layout: block in byte 0, status in byte 1, a two-byte instance, then a one-byte
    // size. Only the instance depends on the byte order: 02 00 is 2 in little endian and 0x200 in
    // big endian.
    auto v2 = Hex("03 1F 0200 05 0000000000");
    const auto e2 = Over<FDIGroupSequenceTable<FDI_TYPE_V2>>(v2);
    EXPECT_EQ(e2.GetTableEntrySize(), 10);
    EXPECT_TRUE(e2.GrpSeqStatusIsValid(LE));
    EXPECT_EQ(e2.GetGrpSeqLogBlk(LE), 3);
    EXPECT_EQ(e2.GetGrpSeqInstance(LE), 2);
    EXPECT_EQ(e2.GetGrpSeqInstance(BE), 0x200);
    EXPECT_EQ(e2.GetGrpSeqSize(BE), 5);

    // Version 5 widens the block and size to two bytes and moves the status to byte 10.
    auto v5 = Hex("0003 0002 00000000 0105 C0 00");
    const auto e5 = Over<FDIGroupSequenceTable<FDI_TYPE_V5>>(v5);
    EXPECT_EQ(e5.GetTableEntrySize(), 12);
    EXPECT_TRUE(e5.GrpSeqStatusIsValid(BE));
    EXPECT_EQ(e5.GetGrpSeqLogBlk(BE), 3);
    EXPECT_EQ(e5.GetGrpSeqInstance(BE), 2);
    EXPECT_EQ(e5.GetGrpSeqSize(BE), 0x105);
    // Changing this one byte turns the entry from valid to empty although byte 11 stays 00, so the
    // status is byte 10 alone.
    v5[10] = 0xFF;
    EXPECT_TRUE(e5.GrpSeqStatusIsEmpty(BE));
}

TEST(MultiInstanceRecord, StatusLayoutAndPositions) {
    // s = 4, n = 3; version 2 status area of 2 bytes, version 5 of 3.
    const auto v2 = Hex("0400 0300 37 1F");
    EXPECT_EQ(FDI_TYPE_V2::MultiInstanceIsValid(v2, 0, 0), 1);
    EXPECT_TRUE(FDI_TYPE_V2::MultiInstanceIsAllocating(v2, 0, 1));
    EXPECT_EQ(FDI_TYPE_V2::MultiInstanceIsInvalid(v2, 0, 2), 1);
    EXPECT_TRUE(FDI_TYPE_V2::MultiInstanceIsEmpty(v2, 0, 3));  // low nibble of 0x1F
    EXPECT_FALSE(FDI_TYPE_V2::MultiInstanceIsEmpty(v2, 0, 4));  // beyond the buffer: no state
    // Data starts after head and status area, 4 + 2 = 6, giving 6, 10 and 14. These lie past the
    // six bytes of this buffer: the position is worked out from the head and does not promise that
    // the data is there.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(FDI_TYPE_V2::GetMultiInstLoc(v2, 0, i, LE), 6 + 4 * i);
    // Version 5 spends a whole byte on each status (F0 valid, FC allocating, C0 invalid), so data
    // starts at 4 + 3 = 7.
    const auto v5 = Hex("0004 0003 F0 FC C0");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(FDI_TYPE_V5::GetMultiInstLoc(v5, 0, i, BE), 7 + 4 * i);
    EXPECT_EQ(FDI_TYPE_V5::MultiInstanceIsValid(v5, 0, 0), 1);
    EXPECT_TRUE(FDI_TYPE_V5::MultiInstanceIsAllocating(v5, 0, 1));
    EXPECT_EQ(FDI_TYPE_V5::MultiInstanceIsInvalid(v5, 0, 2), 1);
    // Here the four-byte head would end at 9 in a buffer of 7, so size and count cannot be read
    // and the result is -1.
    EXPECT_EQ(FDI_TYPE_V5::GetMultiInstLoc(v5, 5, 0, BE), -1);  // head past the end
}

TEST(MultiInstanceRecord, LimitsPerVersion) {
    std::int64_t maxPossible = 0, sum = 0;
    // Group size 32, instance size 5, 3 instances. Version 2 needs 4 + 2 + 15 = 21 bytes, and five
    // instances fill the group exactly: 4 + 3 + 25 = 32.
    FDI_TYPE_V2::GetMultiInstInfo(32, 5, 3, maxPossible, sum);
    EXPECT_EQ(maxPossible, 5);
    EXPECT_EQ(sum, 21);
    // With a status byte each, three instances need 4 + 3 + 15 = 22, and a fifth would need 4 + 5
    // + 25 = 34, so four is the limit.
    FDI_TYPE_V5::GetMultiInstInfo(32, 5, 3, maxPossible, sum);
    EXPECT_EQ(maxPossible, 4);
    EXPECT_EQ(sum, 22);
    for (int g : {32, 128}) {
        EXPECT_EQ(FDI_TYPE_V2::GetMaxSizeOfMultiInstance(g), g == 32 ? 8 : 40);
        EXPECT_EQ(FDI_TYPE_V5::GetMaxSizeOfMultiInstance(g), g == 32 ? 8 : 40);
    }
    EXPECT_EQ(FDI_TYPE_V2::GetMaxEntriesInGroupTable(65536), 255u);
    // The version 2 limit does not follow the size: it stays 255 even for 16 bytes, too few for
    // two entries of 10.
    EXPECT_EQ(FDI_TYPE_V2::GetMaxEntriesInGroupTable(16), 255u);
    // The version 5 limit does follow it, but less than the whole size is available: 5458 entries
    // of 12 bytes take 65496 of 65536.
    EXPECT_EQ(FDI_TYPE_V5::GetMaxEntriesInGroupTable(65536), 5458u);
    EXPECT_EQ(FDI_TYPE_V5::GetMaxEntriesInGroupTable(131072), 10919u);
}

TEST(RecordViewTest, IsMadeOnlyWhereTheWholeRecordFits) {
    std::vector<std::uint8_t> bytes(20, 0xFF);
    // A version 2 block header is 16 bytes, so position 4 ends exactly at 20 and still fits, while
    // 5 is one too far.
    EXPECT_TRUE(ViewAt<FDIBlockInfo<FDI_TYPE_V2>>(bytes, 4).has_value());
    EXPECT_FALSE(ViewAt<FDIBlockInfo<FDI_TYPE_V2>>(bytes, 5).has_value());
    EXPECT_FALSE(ViewAt<FDIBlockInfo<FDI_TYPE_V2>>(bytes, -1).has_value());
    EXPECT_FALSE(ViewAt<FDIUnitHeader<FDI_TYPE_V5>>(bytes, 9).has_value());
    // A huge position must be refused too, not wrap round into the buffer once the record size is
    // brought in.
    EXPECT_FALSE(ViewAt<FDIUnitHeader<FDI_TYPE_V5>>(bytes, std::int64_t{1} << 62).has_value());
    std::vector<std::uint8_t> empty;
    EXPECT_FALSE(ViewAt<FDIUnitHeader<FDI_TYPE_V2>>(empty, 0).has_value());
}

// A range of bytes is given only where it lies whole inside the buffer; no sum
// of a position and a size wraps into it.
TEST(RecordViewTest, ARangeOfBytesIsGivenOnlyWhereItLiesWhole) {
    const std::vector<std::uint8_t> bytes(20, 0x5A);
    // An empty range may start at the very end, 20, but not beyond it. The rows with INT64_MAX
    // would overflow if position and size were simply added.
    const struct {
        std::int64_t pos, size;
        bool given;
    } cases[] = {
        {0, 20, true},   {0, 21, false}, {20, 0, true},  {21, 0, false},         {19, 1, true},
        {19, 2, false},  {-1, 1, false}, {0, -1, false}, {8, INT64_MAX, false}, {INT64_MAX, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pos << " + " << c.size);
        const auto range = BytesAt(bytes, c.pos, c.size);
        // Stops at the first mismatch; the trace above tells which position and size it was.
        ASSERT_EQ(range.has_value(), c.given);
        if (range) {
            EXPECT_EQ(range->size(), static_cast<std::size_t>(c.size));
        }
    }
}

// A view made over an image's bytes carries the image's byte order: its plain
// getters read in it, each field in its own width, and its plain setters write
// in it; the forms that take a byte order use the one given instead.
TEST(RecordViewTest, CarriesTheByteOrderItWasMadeWith) {
    using V2Header = FDIUnitHeader<FDI_TYPE_V2>;
    using V5Header = FDIUnitHeader<FDI_TYPE_V5>;
    // Checked at compile time, and declval needs no buffer for it. Version 2 still offers
    // GetTable, so code written for both versions compiles, though the field is not stored there.
    static_assert(std::is_same_v<decltype(std::declval<V5Header>().GetId()), std::uint16_t>);
    static_assert(std::is_same_v<decltype(std::declval<V2Header>().GetStatus()), std::uint8_t>);
    static_assert(std::is_same_v<decltype(std::declval<V2Header>().GetTable()), std::uint8_t>);
    static_assert(std::is_same_v<decltype(std::declval<FDIBlockInfo<FDI_TYPE_V2>>().GetLogicalBlockNum()), std::uint8_t>);
    static_assert(std::is_same_v<decltype(std::declval<FDIGroupSequenceTable<FDI_TYPE_V5>>().GetGrpSeqSize()), std::uint16_t>);

    struct Case {
        ByteOrder order;
        const char* bytes;  // a version 5 single-instance header: id 5, table 1, size 4, offset 6
        // The id 5 with its bytes swapped, hence 0x0500 whichever order the image has.
        std::uint64_t idInOtherOrder;
    };
    const Case cases[] = {
        {LE, "05 00 01 00 04 00 06 00 0E 00 00 FF", 0x0500},
        {BE, "00 05 00 01 00 04 00 06 0E 00 FF 00", 0x0500},
    };
    for (const auto& c : cases) {
        auto bytes = Hex(c.bytes);
        // The view is const yet its setters work below: constness covers the view, not the bytes
        // it points to.
        const auto header = *ViewAt<V5Header>(bytes, 0, c.order);
        EXPECT_EQ(header.Order(), c.order);
        EXPECT_EQ(header.GetId(), 5);
        EXPECT_EQ(header.GetTable(), 1);
        EXPECT_EQ(header.GetDataSize(), 4);
        EXPECT_EQ(header.GetOffset(), 6);
        EXPECT_EQ(header.GetAttribute(), FDI_TYPE_V5::UNIT_ATTR_SINGLE_INSTANCE);
        EXPECT_TRUE(header.IsValid());
        const auto other = c.order == LE ? BE : LE;
        EXPECT_EQ(header.GetId(other), c.idInOtherOrder);
        // Swapped, the valid status 0xFF00 reads as 0x00FF, which is not valid. A wrong byte order
        // therefore shows in the state as well as in the numbers.
        EXPECT_FALSE(header.IsValid(other));

        header.SetId(0x1234);
        header.SetTable(0xABCD);
        // Four bytes print as 11 characters, 8 digits and 3 spaces, which covers just the id and
        // the table.
        EXPECT_EQ(ToHex(bytes).substr(0, 11), c.order == LE ? "34 12 CD AB" : "12 34 AB CD");
    }
}
