// The codeplug records and the steps of the packer that need no image: record
// layouts, checksum, id test, cutting, ordering, distribution, the map unit and
// its parse, and joining units back into blocks.
#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include "codeplug/codeplug_blocks.h"
#include "codeplug/codeplug_map.h"
#include "codeplug/unit_checksum.h"
#include "codeplug/unit_cutting.h"
#include "codeplug/unit_distribution.h"
#include "format/cp_views.h"
#include "support/codeplug_data.h"
#include "support/hex.h"

using namespace Kestrom;
using fdipack_test::Block;
using fdipack_test::BlockId;
using fdipack_test::DataSizes;
using fdipack_test::Hex;
using fdipack_test::ToHex;

namespace {

constexpr auto LE = ByteOrder::LittleEndian;
constexpr auto BE = ByteOrder::BigEndian;
// 'R' (0x52) sits in the low byte and 'T' (0x54) in the high one. The records store 52 54 in
// either byte order, so this one value is expected from both.
constexpr std::uint16_t RT = 0x5452;

// The view writes through to the vector, so the vector must outlive it and must not be resized
// while it is in use. The result of ViewAt is dereferenced unchecked: callers pass at least one
// whole record.
template <class View>
View Over(std::vector<std::uint8_t>& bytes) {
    return *ViewAt<View>(bytes, 0);
}

// The write-in's steps up to the map, for the given image geometry.
template <class T>
struct Composed {
    CodeplugUnits units;
    // Units per flash block, one entry per block of the image. Entry 0 is the block that the map
    // records call logical block 1.
    UnitDistribution distribution;
    ByteVector map;
};

// The order of the steps matters. Arranging comes before flattening because the map names a unit
// by its 1-based place in the flat list, and the distribution splits that same list. The map also
// gets the number of blocks, which decides how much room is set aside for records.
template <class T>
Composed<T> Compose(const CodeplugBlockList& blocks, std::uint64_t codeplugSize, std::uint64_t maxBlocks,
                    ByteOrder order, std::uint64_t blockSize = 65536) {
    Composed<T> c;
    c.units = FlatCodeplugUnitList<T>(ArrangeCodeplugUnitList(BreakdownCodeplugBlock<T>(blocks)), order);
    c.distribution = DistributeUnites<T>(c.units, codeplugSize, maxBlocks, blockSize);
    c.map = GenerateCodeplugMapUnit<T>(c.units, c.distribution, blocks.size(), order);
    return c;
}

// The read-out's steps over a map vector, the composed units standing in for
// the elements fetched from an image.
template <class T>
std::optional<CodeplugBlockList> ReadBack(const ByteVector& map, const CodeplugUnits& units, ByteOrder order) {
    // The parse fills both lists: sizes starts with the map's own length, followed by the data
    // size of unit 1, unit 2 and so on. A map whose records cannot be located gives nullopt, which
    // differs from an empty block list.
    CodeplugMapRecords<T> records;
    CodeplugUnitSizes sizes;
    if (!ParseCodeplugImage<T>(map, records, sizes, order)) return std::nullopt;
    return BuildCodeplugBlockData<T>(units, records, sizes, order);
}

// Given out of order on purpose, with the block that needs several units first. Arranged, it
// becomes RT, AB, CD with units of 10, 20, 856, 856 and 288 data bytes, the example that several
// tests below work with.
const CodeplugBlockList kRtAbCd = {Block("CD", 2000, 3), Block("RT", 10, 1), Block("AB", 20, 2)};

template <class T>
class CodeplugRecordsTyped : public ::testing::Test {};
using CodeplugFormats = ::testing::Types<CP_FORMAT_TYPE_V2, CP_FORMAT_TYPE_V5>;
TYPED_TEST_SUITE(CodeplugRecordsTyped, CodeplugFormats);

}  // namespace

TEST(CodeplugRecordsTest, RecordsInBothVersionsAndByteOrders) {
    // The expected bytes are written out by hand, so a setter and getter that agree on a wrong
    // offset still fail.
    struct Case {
        bool v5;
        ByteOrder order;
        const char* map;     // RT, LogicBlockNumber 1, NumOfUnits 3, Unit1Id 1, pad 0
        const char* header;  // RT, 856 data bytes, unit 2 of 3, checksum 0x1234
    };
    // Only the numbers follow the byte order: 856 is 0x0358, stored as 03 58 or 58 03, while the
    // id stays 52 54. Version 5 widens the one-byte counts and numbers of version 2 to two bytes,
    // which makes its records 12 bytes long instead of 8.
    const Case cases[] = {
        {false, BE, "52 54 01 03 00 01 00 00", "52 54 03 58 03 02 12 34"},
        {false, LE, "52 54 01 03 01 00 00 00", "52 54 58 03 03 02 34 12"},
        {true, BE, "52 54 00 01 00 03 00 01 00 00 00 00", "52 54 03 58 00 03 00 02 12 34 00 00"},
        {true, LE, "52 54 01 00 03 00 01 00 00 00 00 00", "52 54 58 03 03 00 02 00 34 12 00 00"},
    };
    for (const auto& c : cases) {
        // The argument carries no data. Its type selects the format, which lets a case chosen at
        // run time reach the templates.
        auto check = [&](auto format) {
            using T = decltype(format);
            // The 0xEE filling shows up in the comparison if the setters leave a byte of the
            // record unwritten, the pad included.
            std::vector<std::uint8_t> map(kMapRecordSize<T>, 0xEE);
            const auto record = Over<CPBlockMap<T>>(map);
            record.SetCodeplugMapId(0x52, 0x54, c.order);
            record.SetCodeplugMapLogicBlockNumber(1, c.order);
            record.SetCodeplugMapNumOfUnits(3, c.order);
            record.SetCodeplugMapUnit1Id(1, c.order);
            record.SetCodeplugMapPad(0, c.order);
            EXPECT_EQ(ToHex(map), c.map);
            EXPECT_EQ(record.GetCodeplugMapId(c.order), RT);
            EXPECT_EQ(record.GetCodeplugMapStrNumOfUnits(c.order), 3u);
            EXPECT_EQ(record.GetCodeplugMapStrUnit1Id(c.order), 1u);

            // Zero filling here, because no setter is called for the last two bytes of the version
            // 5 header and they are expected as 00 00.
            std::vector<std::uint8_t> header(kFixedHeaderSize<T>, 0);
            const auto unit = Over<CPFixedUnitHeader<T>>(header);
            unit.SetID(RT, c.order);
            unit.SetUnitDataSize(856, c.order);
            unit.SetNumOfUnits(3, c.order);
            unit.SetIndexOfUnit(2, c.order);
            unit.SetChecksum(0x1234, c.order);
            EXPECT_EQ(ToHex(header), c.header);
            EXPECT_EQ(unit.GetID(c.order), RT);
            EXPECT_EQ(unit.GetUnitDataSize(c.order), 856u);
        };
        SCOPED_TRACE(c.map);
        if (c.v5) check(CP_FORMAT_TYPE_V5{}); else check(CP_FORMAT_TYPE_V2{});
    }
}

TEST(CodeplugRecordsTest, FieldsKeepTheLowBitsAndPadFillsOnlyThePad) {
    std::vector<std::uint8_t> v2(8, 0), v5(12, 0);
    // 300 is 0x012C. The one-byte field of version 2 keeps 0x2C, which is 44, and the neighbouring
    // index byte must stay 0; the two-byte field of version 5 holds the whole number.
    Over<CPFixedUnitHeader<CP_FORMAT_TYPE_V2>>(v2).SetNumOfUnits(300, BE);
    Over<CPFixedUnitHeader<CP_FORMAT_TYPE_V5>>(v5).SetNumOfUnits(300, BE);
    EXPECT_EQ(Over<CPFixedUnitHeader<CP_FORMAT_TYPE_V2>>(v2).GetNumOfUnits(BE), 44u);
    EXPECT_EQ(Over<CPFixedUnitHeader<CP_FORMAT_TYPE_V5>>(v5).GetNumOfUnits(BE), 300u);
    EXPECT_EQ(ToHex(v2), "00 00 00 00 2C 00 00 00");

    std::vector<std::uint8_t> map2(8, 0), map5(12, 0);
    // The pad value is a fill byte, repeated over two bytes in version 2 and four in version 5.
    // The zeros before it prove that the pad setter leaves the other fields alone.
    Over<CPBlockMap<CP_FORMAT_TYPE_V2>>(map2).SetCodeplugMapPad(0xA5, LE);
    Over<CPBlockMap<CP_FORMAT_TYPE_V5>>(map5).SetCodeplugMapPad(0xA5, LE);
    EXPECT_EQ(ToHex(map2), "00 00 00 00 00 00 A5 A5");
    EXPECT_EQ(ToHex(map5), "00 00 00 00 00 00 00 00 A5 A5 A5 A5");
    // 257 is 0x0101, so the one-byte block number reads back as 1.
    Over<CPBlockMap<CP_FORMAT_TYPE_V2>>(map2).SetCodeplugMapLogicBlockNumber(257, LE);
    EXPECT_EQ(Over<CPBlockMap<CP_FORMAT_TYPE_V2>>(map2).GetCodeplugMapLogicBlockNumber(LE), 1u);
}

TEST(CodeplugRecordsTest, UnitChecksum) {
    const std::vector<std::uint8_t> abc = {'a', 'b', 'c'};
    const std::vector<std::uint8_t> ff257(257, 0xFF);
    // The three results fit a 16-bit sum that starts at 0xAAAB. 'a', 'b' and 'c' add 0x126, giving
    // 0xABD1; 257 bytes of 0xFF add 0xFFFF, which wraps round to 0xAAAA.
    EXPECT_EQ(CalcUnitDataCheckSum({}), 0xAAAB);
    EXPECT_EQ(CalcUnitDataCheckSum(abc), 0xABD1);
    EXPECT_EQ(CalcUnitDataCheckSum(ff257), 0xAAAA);
}

// The sum is taken in blocks of 32 bytes and then byte by byte: lengths and
// starts about those blocks, and sums that wrap, against a plain sum.
TEST(CodeplugRecordsTest, UnitChecksumMatchesPlainSumAtEveryLengthAndStart) {
    std::vector<std::uint8_t> bytes(70000);
    for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<std::uint8_t>(k * 131 + (k >> 7));
    const auto plain = [](std::span<const std::uint8_t> data) {
        std::uint16_t sum = 0xAAAB;
        for (const auto b : data) sum = static_cast<std::uint16_t>(sum + b);
        return sum;
    };
    struct Case {
        std::size_t start, length;
    };
    const Case cases[] = {{0, 1},  {0, 15}, {0, 16},  {0, 17},  {0, 31},  {0, 32},   {0, 33},    {1, 63},
                          {3, 64}, {7, 65}, {0, 856}, {5, 856}, {0, 4096}, {9, 4097}, {0, 70000}, {17, 69983}};
    for (const auto& c : cases)
        EXPECT_EQ(CalcUnitDataCheckSum(std::span<const std::uint8_t>(bytes).subspan(c.start, c.length)),
                  plain(std::span<const std::uint8_t>(bytes).subspan(c.start, c.length)))
            << "start " << c.start << ", length " << c.length;
    const std::vector<std::uint8_t> ffs(70000, 0xFF);  // sums far past 65536
    EXPECT_EQ(CalcUnitDataCheckSum(ffs), plain(ffs));
}

TEST(CodeplugRecordsTest, FixedHeaderIsValidWhenBothIdBytesAreLetters) {
    struct Case {
        std::uint8_t first, second;
        bool valid;
    };
    // The listed pairs, then both sides of every edge of the letter ranges, in
    // either position.
    const Case cases[] = {
        {'R', 'T', true},   {0x52, 0x31, false}, {0xFF, 0xFF, false}, {0x80, 0x41, true},  {0xC0, 0x41, false},
        {0x40, 'A', false}, {0x41, 'A', true},   {0x5A, 'A', true},   {0x5B, 'A', false},  {0x60, 'A', false},
        {0x61, 'A', true},  {0x7A, 'A', true},   {0x7B, 'A', false},  {0x7F, 'A', false},  {0xBE, 'A', true},
        {0xBF, 'A', false}, {0xC1, 'A', false},  {0xC2, 'A', true},   {0xC7, 'A', true},   {0xC8, 'A', false},
        {0xC9, 'A', false}, {0xCA, 'A', true},   {0xCF, 'A', true},   {0xD0, 'A', false},  {0xD1, 'A', false},
        {0xD2, 'A', true},  {0xD7, 'A', true},   {0xD8, 'A', false},  {0xD9, 'A', false},  {0xDA, 'A', true},
        {0xDC, 'A', true},  {0xDD, 'A', false},  {0x00, 'A', false},  {'A', 0xDD, false},  {'A', 0x9F, true},
    };
    for (const auto& c : cases) {
        // The rest of the header stays zero, so a size, count or checksum of 0 does not make a
        // header invalid: the id alone decides. The two versions are asked with opposite byte
        // orders and must agree.
        std::vector<std::uint8_t> v2 = {c.first, c.second, 0, 0, 0, 0, 0, 0};
        std::vector<std::uint8_t> v5 = {c.first, c.second, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        EXPECT_EQ(Over<CPFixedUnitHeader<CP_FORMAT_TYPE_V2>>(v2).IsFixUnitHeaderValid(LE), c.valid)
            << std::hex << int{c.first} << " " << int{c.second};
        EXPECT_EQ(Over<CPFixedUnitHeader<CP_FORMAT_TYPE_V5>>(v5).IsFixUnitHeaderValid(BE), c.valid);
    }
}

TEST(CodeplugRecordsTest, BlocksAreCutIntoUnitsOfAtMost1024Bytes) {
    struct Case {
        bool v5;
        std::size_t size;
        std::vector<std::size_t> dataSizes;
    };
    // The limit of 1024 includes the header, so 1016 bytes fit one version 2 unit (8 + 1016) and
    // 1012 one version 5 unit (12 + 1012). One byte more and the block is cut at 856: 1017 gives
    // 856 + 161. A block of 0 bytes still gets one unit, and 1712, exactly twice 856, gets no
    // empty third one.
    const Case cases[] = {
        {false, 1016, {1016}}, {false, 1017, {856, 161}}, {true, 1012, {1012}}, {true, 1013, {856, 157}},
        {false, 2000, {856, 856, 288}}, {true, 2000, {856, 856, 288}}, {false, 0, {0}}, {true, 1712, {856, 856}},
    };
    for (const auto& c : cases) {
        auto check = [&](auto format) {
            using T = decltype(format);
            const CodeplugBlockList blocks = {Block("AB", c.size, 5)};
            const auto lists = BreakdownCodeplugBlock<T>(blocks);
            ASSERT_EQ(lists.size(), 1u);
            EXPECT_EQ(DataSizes(lists[0].second, kFixedHeaderSize<T>), c.dataSizes) << c.size;
            // Sizes alone would not notice swapped or repeated data, so the pieces are joined
            // without their headers and compared with the block.
            ByteVector joined;
            for (const auto& unit : lists[0].second) {
                EXPECT_LE(unit.size(), 1024u);
                joined.insert(joined.end(), unit.begin() + kFixedHeaderSize<T>, unit.end());
            }
            EXPECT_EQ(joined, blocks[0].second);
        };
        if (c.v5) check(CP_FORMAT_TYPE_V5{}); else check(CP_FORMAT_TYPE_V2{});
    }
}

TYPED_TEST(CodeplugRecordsTyped, FixedHeadersNumberTheUnitsOfEachBlock) {
    using T = TypeParam;
    for (const auto order : {LE, BE}) {
        // The arranging step is left out, so the units keep the order of the blocks: 0 to 2 are
        // CD's and 3 is EF's. The byte order is first given to the flattening, as the cutting
        // takes none.
        const auto units = FlatCodeplugUnitList<T>(
            BreakdownCodeplugBlock<T>(CodeplugBlockList{Block("CD", 2000, 3), Block("EF", 0)}), order);
        ASSERT_EQ(units.size(), 4u);
        for (std::size_t k = 0; k < units.size(); ++k) {
            // A copy, because the view needs bytes it may write to and the list is const.
            auto unit = units[k];
            const auto header = Over<CPFixedUnitHeader<T>>(unit);
            const bool empty = k == 3;
            EXPECT_EQ(header.GetID(order), empty ? BlockId("EF") : BlockId("CD"));
            EXPECT_EQ(header.GetNumOfUnits(order), empty ? 1u : 3u);
            // The index counts from 1 and starts again with the next block. Size and checksum
            // cover the data behind the header, not the header itself.
            EXPECT_EQ(header.GetIndexOfUnit(order), empty ? 1u : k + 1);
            EXPECT_EQ(header.GetUnitDataSize(order), unit.size() - kFixedHeaderSize<T>);
            EXPECT_EQ(header.GetChecksum(order),
                      CalcUnitDataCheckSum(std::span<const std::uint8_t>(unit).subspan(kFixedHeaderSize<T>)));
            EXPECT_TRUE(header.IsFixUnitHeaderValid(order));
        }
        // With no data the checksum is its starting value, not 0.
        auto empty = units[3];
        EXPECT_EQ(Over<CPFixedUnitHeader<T>>(empty).GetChecksum(order), 0xAAABu);
    }
}

TYPED_TEST(CodeplugRecordsTyped, SingleUnitBlocksComeFirstInGivenOrder) {
    using T = TypeParam;
    // CD is cut into three units and GH into two (856 + 644); the others need one each. Both
    // groups keep their given order, so RT, AB and EF move ahead of CD and GH without being sorted
    // by id. EF, without data, counts as a single-unit block.
    const auto lists = ArrangeCodeplugUnitList(BreakdownCodeplugBlock<T>(CodeplugBlockList{
        Block("CD", 2000), Block("RT", 10), Block("GH", 1500), Block("AB", 20), Block("EF", 0)}));
    std::vector<std::uint16_t> ids;
    for (const auto& [id, units] : lists) ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<std::uint16_t>{RT, BlockId("AB"), BlockId("EF"), BlockId("CD"), BlockId("GH")}));

    const auto units = FlatCodeplugUnitList<T>(ArrangeCodeplugUnitList(BreakdownCodeplugBlock<T>(kRtAbCd)), LE);
    EXPECT_EQ(DataSizes(units, kFixedHeaderSize<T>), (std::vector<std::size_t>{10, 20, 856, 856, 288}));
}

TYPED_TEST(CodeplugRecordsTyped, DistributionFillsEachBlockPastItsShare) {
    using T = TypeParam;
    const auto units = FlatCodeplugUnitList<T>(ArrangeCodeplugUnitList(BreakdownCodeplugBlock<T>(kRtAbCd)), LE);
    struct Case {
        std::uint64_t maxBlocks, codeplugSize;
        UnitDistribution expected;
    };
    // The share is the codeplug size divided by one less than the number of blocks, rounded down:
    // 3000 / 3 is 1000 and 458751 / 7 is 65535. A block takes units until its total passes the
    // share, so it may end up above it. The last entry stays 0 in these cases.
    const Case cases[] = {
        {4, 3000, {4, 1, 0, 0}},  // share 1000: 10 + 20 + 856 + 856 passes it; 288 is left
        {3, 0, {1, 4, 0}},        // share 0: one unit each, the rest to the last block used
        {2, 0, {5, 0}},
        {8, 458751, {5, 0, 0, 0, 0, 0, 0, 0}},  // share 65535, just below the block size
    };
    for (const auto& c : cases)
        EXPECT_EQ(DistributeUnites<T>(units, c.codeplugSize, c.maxBlocks, 65536), c.expected) << c.codeplugSize;
    // Without units the result still has one entry per block.
    EXPECT_EQ(DistributeUnites<T>({}, 100, 3, 65536), (UnitDistribution{0, 0, 0}));

    try {
        // 458752 / 7 is exactly 65536, and a share equal to the block size is already refused. One
        // byte less, the last case above, is accepted.
        DistributeUnites<T>(units, 458752, 8, 65536);  // share 65536
        ADD_FAILURE() << "no exception";
    } catch (const FDIException& e) {
        EXPECT_EQ(e.ErrorCode(), FDIErrorCodes::CodeplugExceedBlockSize);
    }
    // Fewer than two blocks leave none to take units: an ordinary failure.
    EXPECT_THROW(DistributeUnites<T>(units, 0, 1, 65536), std::out_of_range);
    EXPECT_THROW(DistributeUnites<T>(units, 0, 0, 65536), std::out_of_range);
}

TEST(CodeplugRecordsTest, MapOfTheRtAbCdExampleByteForByte) {
    // 0x32 is 50 bytes: 2 for the length, 10 for five sizes, 2 for FF FF, 24 for three records and
    // 12 of filling. The sizes leave out the unit headers. CD's record says first unit 3, count 3,
    // logical block 1, although the distribution {4, 1, 0, 0} puts its last unit in the second
    // block: the block named is that of the first unit.
    const auto v2 = Compose<CP_FORMAT_TYPE_V2>(kRtAbCd, 3000, 4, LE);
    EXPECT_EQ(ToHex(v2.map), ToHex(Hex("32 00  0A 00 14 00 58 03 58 03 20 01  FF FF"
                                       "52 54 01 01 01 00 00 00  41 42 01 01 02 00 00 00  43 44 01 03 03 00 00 00"
                                       "FF FF FF FF FF FF FF FF FF FF FF FF")));
    // Version 5 differs in length only by its records of 12 bytes: 14 + 36 + 12 is 62, or 0x3E.
    const auto v5 = Compose<CP_FORMAT_TYPE_V5>(kRtAbCd, 3000, 4, BE);
    EXPECT_EQ(ToHex(v5.map), ToHex(Hex("00 3E  00 0A 00 14 03 58 03 58 01 20  FF FF"
                                       "52 54 00 01 00 01 00 01 00 00 00 00  41 42 00 01 00 01 00 02 00 00 00 00"
                                       "43 44 00 01 00 03 00 03 00 00 00 00"
                                       "FF FF FF FF FF FF FF FF FF FF FF FF")));
}

TYPED_TEST(CodeplugRecordsTyped, MapRecordsDescribeRunsOfOneIdAndTheirFlashBlock) {
    using T = TypeParam;
    constexpr auto E = kMapRecordSize<T>;
    struct Case {
        CodeplugBlockList blocks;
        std::uint64_t maxBlocks, codeplugSize;
        // Per record: id, Unit1Id, NumOfUnits, LogicBlockNumber.
        std::vector<std::array<std::uint64_t, 4>> records;
    };
    // Neighbouring units with one id share a record, so two AB blocks in a row give a single
    // record of two units, while an RT between them keeps them apart. In the third case the share
    // is 0 and the distribution {1, 4, 0}, so RT lies in logical block 1 and AB and CD in 2.
    const Case cases[] = {
        {{Block("RT", 10), Block("AB", 20), Block("AB", 30)}, 4, 3000,
         {{{RT, 1, 1, 1}}, {{BlockId("AB"), 2, 2, 1}}}},
        {{Block("AB", 20), Block("RT", 10), Block("AB", 30)}, 4, 3000,
         {{{BlockId("AB"), 1, 1, 1}}, {{RT, 2, 1, 1}}, {{BlockId("AB"), 3, 1, 1}}}},
        {kRtAbCd, 3, 0, {{{RT, 1, 1, 1}}, {{BlockId("AB"), 2, 1, 2}}, {{BlockId("CD"), 3, 3, 2}}}},
        {{}, 3, 0, {}},
    };
    for (const auto& c : cases) {
        const auto composed = Compose<T>(c.blocks, c.codeplugSize, c.maxBlocks, BE);
        const auto n = composed.units.size();
        // The size counts blocks, not records, so a joined run leaves room for one record unused.
        // The 16 is the length, the FF FF after the sizes and 12 bytes of filling.
        ASSERT_EQ(composed.map.size(), E * c.blocks.size() + 2 * n + 16);
        EXPECT_EQ(*Read16At(composed.map, 0, BE), composed.map.size());
        for (std::size_t r = 0; r < c.records.size(); ++r) {
            auto bytes = composed.map;
            // Records start after the length, n sizes of two bytes and the FF FF, hence 4 + 2 * n.
            const auto record = *ViewAt<CPBlockMap<T>>(bytes, static_cast<std::int64_t>(4 + 2 * n + E * r));
            EXPECT_EQ(record.GetCodeplugMapId(BE), c.records[r][0]);
            EXPECT_EQ(record.GetCodeplugMapStrUnit1Id(BE), c.records[r][1]);
            EXPECT_EQ(record.GetCodeplugMapStrNumOfUnits(BE), c.records[r][2]);
            EXPECT_EQ(record.GetCodeplugMapLogicBlockNumber(BE), c.records[r][3]);
        }
        // Counted from the records really written, so the room left over by a joined run must be
        // 0xFF too.
        const auto recordsEnd = 4 + 2 * n + E * c.records.size();
        EXPECT_TRUE(std::all_of(composed.map.begin() + static_cast<std::ptrdiff_t>(recordsEnd), composed.map.end(),
                                [](std::uint8_t b) { return b == 0xFF; }));
    }
    // 2 blocks cut into 3 units: 2 * E + 22 bytes.
    EXPECT_EQ(Compose<T>({Block("RT", 10), Block("AB", 1500)}, 0, 2, LE).map.size(), 2 * E + 22);
}

TYPED_TEST(CodeplugRecordsTyped, ParseLocatesTheRecordsThroughRt) {
    using T = TypeParam;
    for (const auto order : {LE, BE}) {
        // RT fourth, the three blocks before it of one unit each: the parse steps
        // back three records from RT's.
        const CodeplugBlockList blocks = {Block("AB", 5, 1), Block("CD", 2000, 2), Block("EF", 0),
                                          Block("GH", 700, 4), Block("RT", 33, 5)};
        // Arranging moves CD behind the single-unit blocks, so RT's first unit is number 4 and its
        // record the fourth. Going back 4 - 1 records reaches AB's, the first.
        const auto composed = Compose<T>(blocks, 1000, 4, order);
        const CodeplugBlockList expected = {blocks[0], blocks[2], blocks[3], blocks[4], blocks[1]};
        EXPECT_EQ(ReadBack<T>(composed.map, composed.units, order), expected);

        // Any number of trailing 0xFF bytes, as the read-back rounds elements up.
        for (const std::size_t extra : {1u, 31u, 128u, 1000u}) {
            // The length stored in the map is left as it was, so it no longer matches the vector,
            // and the parse must still succeed.
            auto padded = composed.map;
            padded.resize(padded.size() + extra, 0xFF);
            EXPECT_EQ(ReadBack<T>(padded, composed.units, order), expected) << extra;
        }
    }
}

TYPED_TEST(CodeplugRecordsTyped, MapsWhoseRecordsCannotBeLocatedParseToNothing) {
    using T = TypeParam;
    // The parse takes RT's first unit number less one as the number of records before it. That
    // holds only if each of those records stands for one unit, which is what the multi-unit and
    // joined-run cases below break.
    constexpr auto E = kMapRecordSize<T>;
    const auto rtOnly = Compose<T>({Block("RT", 10)}, 0, 2, LE).map;  // RT's record at 6
    auto cutInRecord = rtOnly;
    cutInRecord.resize(6 + E - 1);  // the matched record reaches past the end
    auto cutAfterRecord = rtOnly;
    // Ends exactly with RT's record. This one must parse, as the filling after the records is not
    // needed.
    cutAfterRecord.resize(6 + E);

    const ByteVector cases[] = {
        {},
        {0x52},
        Compose<T>({}, 0, 2, LE).map,                                    // an empty codeplug: no RT
        Compose<T>({Block("AB", 10), Block("CD", 10)}, 0, 2, LE).map,   // no RT
        Compose<T>({Block("AB", 2000), Block("RT", 2000)}, 0, 2, LE).map,  // RT's Unit1Id 4, one record before it
        Compose<T>({Block("AB", 10), Block("AB", 10), Block("RT", 1)}, 0, 2, LE).map,  // a joined run before RT
        cutInRecord,
    };
    for (const auto& map : cases) {
        CodeplugMapRecords<T> records;
        CodeplugUnitSizes sizes;
        EXPECT_FALSE(ParseCodeplugImage<T>(map, records, sizes, LE)) << ToHex(map);
        // A failed parse leaves both outputs empty, so no half-read records reach the joining
        // step.
        EXPECT_TRUE(records.empty() && sizes.empty());
    }
    CodeplugMapRecords<T> records;
    CodeplugUnitSizes sizes;
    EXPECT_TRUE(ParseCodeplugImage<T>(cutAfterRecord, records, sizes, LE));
    // The first size is the length written in the map, not that of the shortened vector, so it
    // still equals the full map's size.
    EXPECT_EQ(sizes, (CodeplugUnitSizes{static_cast<std::int32_t>(rtOnly.size()), 10}));
}

TYPED_TEST(CodeplugRecordsTyped, ParseFailsOrdinarilyOnAnIdPairCutByTheEndOrNoMap) {
    using T = TypeParam;
    CodeplugMapRecords<T> records;
    CodeplugUnitSizes sizes;
    // No RT pair, and the last byte 0x52 would pair with a byte past the end.
    for (const auto& map : {Hex("00 52"), Hex("10 00 FF FF 52 41 52")})
        EXPECT_THROW(ParseCodeplugImage<T>(map, records, sizes, LE), std::out_of_range);
    EXPECT_THROW(ParseCodeplugImage<T>(std::nullopt, records, sizes, LE), std::invalid_argument);
}

// Each step at which the parse gives up names itself, with the values it read:
// where the RT record lies, its Unit1Id, and where the records start against
// where the unit sizes end.
TYPED_TEST(CodeplugRecordsTyped, AMapWithoutRecordsSaysWhichStepGaveUpWithItsValues) {
    using T = TypeParam;
    using K = MapFault::Kind;
    constexpr auto E = static_cast<std::int64_t>(kMapRecordSize<T>);
    const auto rtOnly = Compose<T>({Block("RT", 10)}, 0, 2, LE).map;  // RT's record at 6, after 2 + 2 + FF FF
    const auto withUnit1Id = [&](std::uint64_t unit) {
        auto map = rtOnly;
        ViewAt<CPBlockMap<T>>(map, 6, LE)->SetCodeplugMapUnit1Id(unit);
        return map;
    };
    auto cutInRecord = rtOnly;
    cutInRecord.resize(static_cast<std::size_t>(6 + E - 1));
    struct Case {
        const char* what;
        std::optional<ByteVector> map;
        MapFault fault;
    };
    const Case cases[] = {
        {"no map", std::nullopt, {K::NoMap, 0, 0, 0, 0}},
        {"an R as the last byte", Hex("10 00 FF FF 52 41 52"), {K::IdPairCutByEnd, 6, 0, 0, 0}},
        {"no RT", Compose<T>({Block("AB", 10)}, 0, 2, LE).map, {K::NoRtRecord, 0, 0, 0, 0}},
        {"RT's record cut", cutInRecord, {K::RtRecordPastEnd, 6, 0, 6 + E - 1, 6 + E}},
        {"RT at unit 9", withUnit1Id(9), {K::RecordsBeforeMapStart, 6, 9, 6 - 8 * E, 0}},
        {"RT at unit 0", withUnit1Id(0), {K::RecordsNotAfterSizes, 6, 0, 6 + E, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto parsed = ParseCodeplugMapUnit<T>(c.map, LE);
        EXPECT_FALSE(parsed.Parsed());
        EXPECT_EQ(parsed.fault, c.fault);
        EXPECT_TRUE(parsed.records.empty() && parsed.sizes.empty());
        // The read-out fails on the first two and reads nothing from the others.
        EXPECT_EQ(parsed.fault.FailsReadOut(), c.fault.kind == K::NoMap || c.fault.kind == K::IdPairCutByEnd);
    }
    const auto parsed = ParseCodeplugMap<T>(rtOnly, LE);
    ASSERT_TRUE(parsed.Parsed());
    EXPECT_EQ(parsed.sizes, (CodeplugUnitSizes{static_cast<std::int32_t>(rtOnly.size()), 10}));
    EXPECT_EQ(parsed.records.size(), 1u);
}

TYPED_TEST(CodeplugRecordsTyped, JoiningUnitsNeverReadsPastTheFetchedBytes) {
    using T = TypeParam;
    const CodeplugBlockList blocks = {Block("RT", 10), Block("AB", 0), Block("CD", 2000)};
    // The units hold 10, 0, 856, 856 and 288 data bytes. The blocks are already in arranged order,
    // so the read-out can be compared with them directly.
    const auto composed = Compose<T>(blocks, 0, 3, LE);
    CodeplugMapRecords<T> records;
    CodeplugUnitSizes sizes;
    ASSERT_TRUE(ParseCodeplugImage<T>(composed.map, records, sizes, LE));
    // Kept because the view below changes records in place.
    const auto parsed = records;
    // A block without bytes reads back as an empty vector.
    EXPECT_EQ(BuildCodeplugBlockData<T>(composed.units, records, sizes, LE), blocks);

    // A unit shorter than its header and listed size is a damaged codeplug.
    auto shortUnits = composed.units;
    // CD's second unit, one byte short of its header and 856 bytes. This is reported as an
    // FDIException with its own code, unlike the out_of_range failures that follow.
    shortUnits[3].resize(shortUnits[3].size() - 1);
    try {
        BuildCodeplugBlockData<T>(shortUnits, records, sizes, LE);
        ADD_FAILURE() << "no exception";
    } catch (const FDIException& e) {
        EXPECT_EQ(e.ErrorCode(), FDIErrorCodes::CodeplugFailure);
    }
    // A record that names units beyond the map's list is an ordinary failure.
    const auto beyond = CPBlockMap<T>(std::span(records.back()));
    // The last record is CD's, starting at unit 3. Four units from there would end at 6, and the
    // map lists 5.
    beyond.SetCodeplugMapNumOfUnits(4, LE);
    EXPECT_THROW(BuildCodeplugBlockData<T>(composed.units, records, sizes, LE), std::out_of_range);
    beyond.SetCodeplugMapNumOfUnits(1, LE);
    // Unit numbers start at 1, so 0 lies below the range even with a count of 1.
    beyond.SetCodeplugMapUnit1Id(0, LE);
    EXPECT_THROW(BuildCodeplugBlockData<T>(composed.units, records, sizes, LE), std::out_of_range);
    // So is one that names units beyond those fetched, or a map without sizes.
    records = parsed;
    // The map still lists five units, but only four are handed over, so the units are checked as
    // well as the sizes.
    const CodeplugUnits fewer(composed.units.begin(), composed.units.end() - 1);
    EXPECT_THROW(BuildCodeplugBlockData<T>(fewer, records, sizes, LE), std::out_of_range);
    EXPECT_THROW(BuildCodeplugBlockData<T>(composed.units, records, CodeplugUnitSizes{}, LE), std::out_of_range);
}
