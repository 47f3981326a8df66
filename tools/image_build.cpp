#include "image_build.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include "codeplug/stored_order.h"
#include "util/cli_errors.h"

namespace fdipack_cli {

namespace {

using Korvane::Common::Communication::Brakwell::CCustomException;
using Kestrom::kDetectableBlockSizes;
using Kestrom::Analysis::FormatName;

// The codeplug's units take the ids 0 to N of type 0, so an element of type 0
// carried beside it must lie above them.
void RequireIdsFree(const std::vector<OtherElement>& elements, std::size_t codeplugUnits, const std::string& label) {
    for (const auto& element : elements) {
        if (!IsCodeplugElement(element.entry, codeplugUnits)) continue;
        throw UsageError(label + ": " + OtherElementName(element.entry) + " cannot be carried beside the codeplug: its " +
                         std::to_string(codeplugUnits) + " units and its map take the ids 0 to " +
                         std::to_string(codeplugUnits) + " of type 0; give the element an id above " +
                         std::to_string(codeplugUnits));
    }
}

// Why the library found no room, as its writer said.
std::optional<Kestrom::NoRoomFault> NoRoomOf(const CCustomException& e) {
    try {
        if (e.InnerException()) std::rethrow_exception(e.InnerException());
    } catch (const Kestrom::FDIException& inner) {
        return inner.NoRoom();
    } catch (...) {  // GCOVR_EXCL_LINE: a no-room failure is the library's own
    }
    return std::nullopt;
}

// Where there is no room: a unit too large for any block needs larger blocks;
// otherwise more blocks give more room, each of them taken into use.
std::string RoomHint(const CCustomException& e, const PackGeometry& g) {
    if (e.ErrorId() != Kestrom::FDIException::GetCustomErrorCode(Kestrom::FDIErrorCodes::FlashFull)) return "";
    const auto noRoom = NoRoomOf(e);
    if (noRoom && noRoom->kind == Kestrom::NoRoomFault::Kind::OneBlock && g.blockSize < kDetectableBlockSizes.back())
        return "; use --block-size 128KiB for larger blocks, or more blocks with --blocks (it has " +
               std::to_string(g.blocks) + ")";
    return "; give the image more blocks with --blocks (it has " + std::to_string(g.blocks) + ")";
}

}  // namespace

std::string GeometryText(const PackGeometry& g) {
    return FormatName(g.format) + ", " + std::to_string(g.blocks) + " blocks of " + std::to_string(g.blockSize) +
           " bytes, granularity " + std::to_string(g.granularity);
}

Kestrom::ElementToWrite ElementToWriteOf(const OtherElement& element) {
    const auto& e = element.entry;
    Kestrom::ElementToWrite written{e.type, e.id, e.form, {}, {}};
    if (e.form != ElementForm::Fragmented) {
        written.bytes = element.bytes;
        return written;
    }
    std::size_t at = 0;
    for (const auto& table : e.fragmentSizeBytes)
        for (const auto size : table) {
            // GCOVR_EXCL_START: a folder's sizes are checked as it is read, an image's add up by the look-up
            if (size > element.bytes.size() - at)
                throw UsageError(OtherElementName(e) + ": its fragment sizes add up to more than its " +
                                 std::to_string(element.bytes.size()) + " bytes");
            // GCOVR_EXCL_STOP
            const auto begin = element.bytes.begin() + static_cast<std::ptrdiff_t>(at);
            written.fragments.emplace_back(begin, begin + static_cast<std::ptrdiff_t>(size));
            at += size;
        }
    return written;
}

std::vector<std::uint8_t> BuildPackedImage(const PackGeometry& g, const Kestrom::CodeplugBlockList& blocks,
                                           const std::vector<OtherElement>& elements, const std::string& label) {
    // The units the write-in cuts the blocks into take the ids 1 to N.
    if (!elements.empty()) RequireIdsFree(elements, Kestrom::StoredUnitDataSizes(g.format.version, blocks).size(), label);
    std::unique_ptr<Kestrom::IFDI> fdi;
    try {
        fdi = Kestrom::FDIEntity::CreateFDI(g.blocks, g.blockSize, g.granularity, g.format.byteOrder, g.format.version);
        auto pack = Kestrom::CodeplugFDIFactory::CreateCodeplugFDIPack(fdi.get());
        Kestrom::CodeplugFDIFactory::SetReadBackCheck(pack.get(), g.readBack);
        pack->WriteCodeplug(blocks, g.codeplugSize);
    } catch (const CCustomException& e) {
        // The map goes into block 0 whole: only a larger block makes room for it.
        const auto noRoom = NoRoomOf(e);
        const bool mapTooLarge = noRoom && noRoom->kind == Kestrom::NoRoomFault::Kind::MapBlock;
        const std::string hint =
            mapTooLarge && g.blockSize < kDetectableBlockSizes.back() ? "; use --block-size 128KiB for more room" : "";
        throw ImageError(e.ErrorId(), label + ": the codeplug cannot be written: " + e.Message() + hint);
    }
    // In order of type and id, as unpack lists them, so that the image built
    // from a folder does not depend on the order its manifest gives.
    std::vector<const OtherElement*> ordered;
    for (const auto& element : elements) ordered.push_back(&element);
    std::stable_sort(ordered.begin(), ordered.end(), [](const OtherElement* a, const OtherElement* b) {
        return std::pair{a->entry.type, a->entry.id} < std::pair{b->entry.type, b->entry.id};
    });
    for (const auto* element : ordered) {
        try {
            Kestrom::WriteElement(*fdi, ElementToWriteOf(*element));
        } catch (const CCustomException& e) {
            throw ImageError(e.ErrorId(), label + ": " + OtherElementName(element->entry) +
                                              " cannot be written after the codeplug: " + e.Message() + RoomHint(e, g));
        }
    }
    return fdi->FDIRawStream();
}

}  // namespace fdipack_cli
