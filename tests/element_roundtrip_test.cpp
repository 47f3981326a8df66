// Every element form of every type beside a codeplug, written, listed, read
// back and rebuilt from what the directory says: the property the tool's
// unpack and pack rest on, over random sets of elements in every format and
// both block sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include <fdipack/fdipack.h>

#include "support/codeplug_data.h"
#include "support/element_listing.h"
#include "support/formats.h"

using namespace Kestrom;
using fdipack_test::AllFormats;
using fdipack_test::Block;
using fdipack_test::FormatName;
using fdipack_test::FormatTest;

namespace {

struct Geometry {
    std::uint64_t blockSize;
    int granule;
};

template <class F>
class ElementRoundTrip : public FormatTest<F> {
protected:
    using T = typename F::Traits;
    static constexpr bool kV5 = T::kVersion == FDIVersion::V5x;

    // A multi-instance record of n instances of s bytes, instance `current` valid,
    // the ones before it invalid and the rest empty, in a unit of `granules`.
    static ByteVector Record(std::mt19937& random, int granule, int s, int n, int current, int granules) {
        ByteVector record(static_cast<std::size_t>(granule * granules), 0xFF);
        const bool big = F::kByteOrder == ByteOrder::BigEndian;
        const auto put16 = [&](std::size_t at, int value) {
            record[at + (big ? 1 : 0)] = static_cast<std::uint8_t>(value & 0xFF);
            record[at + (big ? 0 : 1)] = static_cast<std::uint8_t>(value >> 8);
        };
        put16(0, s);
        put16(2, n);
        const auto state = [&](int i) { return i < current ? 0 : i == current ? 1 : 2; };  // invalid, valid, empty
        std::size_t statusBytes = 0;
        if constexpr (kV5) {
            static constexpr std::uint8_t kByte[] = {0xC0, 0xF0, 0xFF};
            for (int i = 0; i < n; ++i) record[4 + static_cast<std::size_t>(i)] = kByte[state(i)];
            statusBytes = static_cast<std::size_t>(n);
        } else {
            static constexpr std::uint8_t kNibble[] = {0x1, 0x3, 0xF};
            statusBytes = static_cast<std::size_t>(n + 1) / 2;
            for (std::size_t k = 0; k < statusBytes; ++k) record[4 + k] = 0xFF;
            for (int i = 0; i < n; ++i) {
                auto& byte = record[4 + static_cast<std::size_t>(i / 2)];
                const int shift = i % 2 == 0 ? 4 : 0;
                byte = static_cast<std::uint8_t>((byte & ~(0xF << shift)) | (kNibble[state(i)] << shift));
            }
        }
        for (std::size_t k = 4 + statusBytes; k < 4 + statusBytes + static_cast<std::size_t>(n * s); ++k)
            record[k] = static_cast<std::uint8_t>(random());
        return record;
    }

    // A random element of a random form; type-0 ids stay clear of the codeplug's.
    static ElementToWrite RandomElement(std::mt19937& random, int granule, std::set<std::pair<int, int>>& used) {
        ElementToWrite element;
        do {
            element.type = static_cast<std::uint32_t>(random() % 16);
            element.id = element.type == 0 ? 1000 + random() % 60000 : random() % 65536;
        } while (!used.emplace(element.type, element.id).second);
        const auto bytes = [&](std::size_t n) {
            ByteVector b(n);
            for (auto& x : b) x = static_cast<std::uint8_t>(random());
            return b;
        };
        switch (random() % 3) {
            case 0:
                element.form = ElementForm::SingleInstance;
                element.bytes = bytes(1 + random() % 3000);
                break;
            case 1: {
                element.form = ElementForm::MultiInstance;
                // Instances of s bytes with their statuses fit one granule after the 4-byte head.
                const int maxSize = kV5 ? (granule - 7) / 3 : (granule - 6) / 3;
                const int s = 1 + static_cast<int>(random() % static_cast<unsigned>(maxSize));
                const int maxCount = kV5 ? (granule - 4) / (s + 1) : 2 * (granule - 4) / (2 * s + 1);
                const int n = 3 + static_cast<int>(random() % static_cast<unsigned>(maxCount - 2));
                element.bytes = Record(random, granule, s, n, static_cast<int>(random() % static_cast<unsigned>(n)),
                                       1 + static_cast<int>(random() % 2));
                break;
            }
            default: {
                element.form = ElementForm::Fragmented;
                const int perTable = granule / (kV5 ? 12 : 10);
                const int tables = kV5 ? 1 + static_cast<int>(random() % 3) : 1;  // version 2 takes one table
                const int fragments = 1 + static_cast<int>(random() % static_cast<unsigned>(tables * perTable));
                for (int k = 0; k < fragments; ++k)
                    element.fragments.push_back(bytes(static_cast<std::size_t>(granule) * (1 + random() % 4)));
                break;
            }
        }
        return element;
    }

    // What the read-back gives of a written element.
    static ByteVector ReadBackOf(const ElementToWrite& element, int granule) {
        const auto padded = [&](ByteVector b) {
            b.resize((b.size() + static_cast<std::size_t>(granule) - 1) / static_cast<std::size_t>(granule) *
                         static_cast<std::size_t>(granule),
                     0xFF);
            return b;
        };
        switch (element.form) {
            case ElementForm::SingleInstance: return padded(element.bytes);
            case ElementForm::MultiInstance: {
                const bool big = F::kByteOrder == ByteOrder::BigEndian;
                const auto get16 = [&](std::size_t at) {
                    return big ? element.bytes[at] << 8 | element.bytes[at + 1] : element.bytes[at + 1] << 8 | element.bytes[at];
                };
                const int s = get16(0), n = get16(2);
                const std::size_t statusBytes = kV5 ? static_cast<std::size_t>(n) : static_cast<std::size_t>(n + 1) / 2;
                int current = 0;
                for (int i = 0; i < n; ++i) {
                    const int status = kV5 ? element.bytes[4 + static_cast<std::size_t>(i)]
                                           : element.bytes[4 + static_cast<std::size_t>(i / 2)] >> (i % 2 == 0 ? 4 : 0) & 0xF;
                    if (status == (kV5 ? 0xF0 : 0x3)) current = i;
                }
                const auto at = static_cast<std::ptrdiff_t>(4 + statusBytes + static_cast<std::size_t>(current * s));
                return ByteVector(element.bytes.begin() + at, element.bytes.begin() + at + s);
            }
            case ElementForm::Fragmented: {
                ByteVector joined;
                for (const auto& fragment : element.fragments) {
                    const auto f = padded(fragment);
                    joined.insert(joined.end(), f.begin(), f.end());
                }
                return joined;
            }
        }
        return {};
    }

    static std::vector<fdipack_test::ListedElement> Listing(IFDI& image) {
        return fdipack_test::ListingOf(image, [](const ElementEntry& e) {
            ADD_FAILURE() << "element " << e.id << " type " << e.type << ": " << e.fault->message;
        });
    }
};
TYPED_TEST_SUITE(ElementRoundTrip, AllFormats, FormatName);

TYPED_TEST(ElementRoundTrip, RandomElementsBesideACodeplugListReadAndRebuildAsWritten) {
    using Fx = TestFixture;
    const auto version = Fx::T::kVersion;
    const auto order = TypeParam::kByteOrder;
    for (const Geometry g : {Geometry{65536, 32}, Geometry{131072, 128}}) {
        for (unsigned seed = 0; seed < 12; ++seed) {
            SCOPED_TRACE(testing::Message() << "block size " << g.blockSize << ", seed " << seed);
            std::mt19937 random(seed * 7919 + static_cast<unsigned>(g.granule));
            CodeplugBlockList codeplug{Block("RT", 10 + random() % 200, 1)};
            static const char names[][3] = {"AB", "CD", "EF", "GH"};
            for (int k = 0; k < 1 + static_cast<int>(random() % 4); ++k)
                codeplug.push_back(Block(names[k], 1 + random() % 3000, static_cast<std::uint8_t>(k + 2)));
            std::uint64_t total = 0;
            for (const auto& block : codeplug) total += block.second.size();

            auto image = FDIEntity::CreateFDI(6, g.blockSize, static_cast<std::uint64_t>(g.granule), order, version);
            CodeplugFDIFactory::CreateCodeplugFDIPack(image.get())->WriteCodeplug(codeplug, total);
            std::set<std::pair<int, int>> used;
            std::map<std::pair<std::uint32_t, std::uint32_t>, ElementToWrite> written;
            for (int k = 0; k < 1 + static_cast<int>(random() % 8); ++k) {
                auto element = Fx::RandomElement(random, g.granule, used);
                WriteElement(*image, element);
                written[{element.type, element.id}] = std::move(element);
            }

            const auto original = Fx::Listing(*image);
            std::size_t others = 0;
            for (const auto& listed : original) {
                const auto found = written.find({listed.type, listed.id});
                if (found == written.end()) {
                    EXPECT_EQ(listed.type, 0u) << "only the codeplug's elements were not written here";
                    continue;
                }
                ++others;
                EXPECT_EQ(listed.form, found->second.form);
                EXPECT_EQ(listed.bytes, Fx::ReadBackOf(found->second, g.granule));
            }
            EXPECT_EQ(others, written.size());
            EXPECT_EQ(CodeplugFDIFactory::CreateCodeplugFDIPack(image.get())->GetCodeplugBlockDataSet().size(),
                      codeplug.size());

            // Unpacked and packed again: the codeplug, then every other element
            // as the directory describes it.
            auto rebuilt = FDIEntity::CreateFDI(6, g.blockSize, static_cast<std::uint64_t>(g.granule), order, version);
            CodeplugFDIFactory::CreateCodeplugFDIPack(rebuilt.get())->WriteCodeplug(codeplug, total);
            for (const auto& entry : ListElements(*image))
                if (written.contains({entry.type, entry.id})) WriteElement(*rebuilt, fdipack_test::RewriteOf(*image, entry));
            EXPECT_EQ(Fx::Listing(*rebuilt), original);
        }
    }
}

}  // namespace
