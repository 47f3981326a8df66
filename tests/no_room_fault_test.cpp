// Why a write found no room, as the writer says it with the failure: the kind
// a caller chooses its advice by (more blocks, larger blocks), without reading
// the message.
#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fdipack/fdipack.h>

#include "support/codeplug_data.h"
#include "support/codeplug_image.h"

namespace {

using namespace Kestrom;
using Kind = NoRoomFault::Kind;

// The kind the failure of `write` carries, through the public guard.
std::optional<Kind> NoRoomKindOf(const std::function<void()>& write) {
    try {
        write();
    } catch (const Korvane::Common::Communication::Brakwell::CCustomException& e) {
        EXPECT_EQ(e.ErrorId(), FDIException::GetCustomErrorCode(FDIErrorCodes::FlashFull)) << e.Message();
        try {
            std::rethrow_exception(e.InnerException());
        } catch (const FDIException& inner) {
            if (const auto fault = inner.NoRoom()) return fault->kind;
        }
        return std::nullopt;
    }
    ADD_FAILURE() << "the write found room";
    return std::nullopt;
}

TEST(NoRoomFault, EachWriteThatFindsNoRoomSaysWhy) {
    using fdipack_test::Block;
    CodeplugBlockList manySmall{Block("RT", 10)};
    for (std::uint16_t id = 1; manySmall.size() < 4700; ++id) manySmall.push_back({id, ByteVector(1, 0x5A)});
    const auto element = [](std::uint32_t id, std::size_t size) {
        return ElementToWrite{1, id, ElementForm::SingleInstance, ByteVector(size, 0x11), {}};
    };
    const struct {
        const char* what;
        std::uint64_t blocks;
        std::function<void(IFDI&, ICodeplugFDIPack&)> write;
        Kind kind;
    } cases[] = {
        {"a codeplug map larger than block 0", 4,
         [&](IFDI&, ICodeplugFDIPack& pack) { pack.WriteCodeplug(manySmall, 0); }, Kind::MapBlock},
        {"a codeplug unit beyond its block's share", 2,
         [](IFDI&, ICodeplugFDIPack& pack) { pack.WriteCodeplug({Block("RT", 10), Block("AB", 70000)}, 65535); },
         Kind::OneBlock},
        {"an element larger than any block", 4, [&](IFDI& fdi, ICodeplugFDIPack&) { WriteElement(fdi, element(1, 70016)); },
         Kind::OneBlock},
        {"elements beyond the free bytes of every block", 4,
         [&](IFDI& fdi, ICodeplugFDIPack&) {
             std::vector<ElementToWrite> many;
             for (std::uint32_t id = 1; id <= 5; ++id) many.push_back(element(id, 60000));
             WriteElements(fdi, many);
         },
         Kind::FreeBytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto packed = fdipack_test::BlankPacked(FDIVersion::V5x, ByteOrder::LittleEndian, c.blocks);
        EXPECT_EQ(NoRoomKindOf([&] { c.write(*packed.image, *packed.pack); }), c.kind);
    }
}

}  // namespace
