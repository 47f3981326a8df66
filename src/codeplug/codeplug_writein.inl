// CodeplugFDIPack<T>: the write-in, composed in the image and verified there by
// reading it back. A journal keeps every byte the insertions replace; whatever
// fails, the image is put back as it was before the failure leaves.
#include <array>
#include <cassert>
#include <climits>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "codeplug/adjacent_blocks.h"
#include "codeplug/codeplug_fdi_pack.h"
#include "codeplug/codeplug_map.h"
#include "codeplug/readback_check.h"
#include "codeplug/unit_cutting.h"
#include "codeplug/unit_distribution.h"
#include "errors/boundary_guard.h"

namespace Kestrom {

template <class T>
void CodeplugFDIPack<T>::WriteCodeplugBlocks(std::span<const CodeplugBlockView> cpBlocks, std::uint64_t codeplugSize) {
    RunGuarded([&] {
        Core& fdi = Bound();
        RequireNoAdjacentBlocksOfOneId<T>(cpBlocks);
        const ByteOrder byteOrder = fdi.FDIByteOrder();
        // The units of steps 1 to 3, left in place in cpBlocks: each is copied
        // once, by its insertion.
        const auto codeplugUnites = PlanCodeplugUnitsInPlace<T>(cpBlocks, byteOrder);
        const auto distribution = DistributeUnites<T>(codeplugUnites, codeplugSize, fdi.MaxBlocks(), fdi.BlockSize());
        const auto codeplugMap = GenerateCodeplugMapUnit<T>(codeplugUnites, distribution, cpBlocks.size(), byteOrder);

        WriteJournal journal;
        std::vector<PlacedElement> placed;
        try {
            WriteToFDI(codeplugMap, codeplugUnites, distribution, &journal, &placed);
            VerifyReadBack(cpBlocks, codeplugUnites, placed, journal);
        } catch (...) {
            fdi.Writer().RollBack(journal);
            throw;
        }
    });
}

template <class T>
template <class Units>
void CodeplugFDIPack<T>::WriteToFDI(const ByteVector& codeplugMapInfoData, const Units& codeplugUnites,
                                    UnitDistribution distributeInfo, WriteJournal* journal,
                                    std::vector<PlacedElement>* placements) {
    if (distributeInfo.empty()) throw std::invalid_argument("distributeInfo: no flash blocks");
    if (placements != nullptr) placements->assign(codeplugUnites.size() + 1, PlacedElement{});
    const auto where = [&](int id) {
        return placements != nullptr ? &(*placements)[static_cast<std::size_t>(id)] : nullptr;
    };
    ++distributeInfo[0];  // the map is placed in flash block 0, ahead of its units
    InsertionCursor cursor;
    const ByteOrder byteOrder = Bound().FDIByteOrder();
    // The other elements of an image keep their places, so the distribution,
    // made for empty blocks, may meet a block they fill: the unit then goes
    // where room is. A blank image is written exactly as distributed.
    const bool spill = Bound().Walk().HoldsValidHeader();
    WithUnitPieces(codeplugMapInfoData, byteOrder,
                   [&](auto pieces) { InsertElement(0, pieces, 0, spill, cursor, journal, where(0)); });
    std::int32_t placed = 1;
    std::size_t b = 0;
    int id = 1;
    for (const auto& unit : codeplugUnites) {
        while (b < distributeInfo.size() && placed >= distributeInfo[b]) {
            placed = 0;
            ++b;
        }
        if (b == distributeInfo.size()) break;  // not reached: the counts cover every unit
        WithUnitPieces(unit, byteOrder, [&](auto pieces) { InsertElement(b, pieces, id, spill, cursor, journal, where(id)); });
        ++id;
        ++placed;
    }
}

// The message is only put together when an insertion fails.
template <class T>
std::size_t CodeplugFDIPack<T>::InsertElement(std::size_t blockIndex,
                                              std::span<const std::span<const std::uint8_t>> element, int id,
                                              bool spill, InsertionCursor& cursor, WriteJournal* journal,
                                              PlacedElement* placed) {
    const auto what = [&] { return id == 0 ? std::string("the codeplug map") : "codeplug unit " + std::to_string(id); };
    // Used for an element too long for an int or one the engine refuses as empty: the
    // writer makes neither.
    const auto failure = [&](FDIErrorCodes code, const std::string& why) {
        return FDIException(code, what() + why + " in flash block " + std::to_string(blockIndex));  // GCOVR_EXCL_LINE
    };
    std::size_t size = 0;
    for (const auto piece : element) size += piece.size();
    if (size > static_cast<std::size_t>(INT_MAX)) throw failure(FDIErrorCodes::FlashFull, " is too long to be stored");
    Core& fdi = Bound();
    typename ElementWriter<typename T::FDI>::PlacedUnit unit{};
    const auto insert = [&](std::size_t block) {
        const auto code = fdi.Writer().InsertElementOnCertainBlock(static_cast<int>(block), element, 0, id, &cursor, journal, &unit);
        if (code == FDIErrorCodes::None && placed != nullptr) *placed = {unit.header, unit.data, size};
        return code;
    };
    FDIErrorCodes code = insert(blockIndex);
    const auto blocks = static_cast<std::size_t>(fdi.Flash().NumBlocks());
    for (std::size_t k = 1; spill && code == FDIErrorCodes::FlashFull && k < blocks; ++k) {
        const std::size_t block = (blockIndex + k) % blocks;
        code = insert(block);
        if (code == FDIErrorCodes::None) return block;
    }
    if (code == FDIErrorCodes::FlashFull) {
        const bool isMap = id == 0 && !spill;
        auto why = NoRoomReason(what(), blockIndex, size, isMap);
        if (spill) why += "; no other flash block has room for it beside the image's other elements";
        throw FDIException(code, why, {isMap ? NoRoomFault::Kind::MapBlock : NoRoomFault::Kind::OneBlock});
    }
    if (code != FDIErrorCodes::None) throw failure(code, " could not be stored");
    return blockIndex;
}

// What a unit that finds no room needs and what its block has. The map goes
// into block 0 whole, so a map larger than an empty block fits no block count.
template <class T>
std::string CodeplugFDIPack<T>::NoRoomReason(const std::string& what, std::size_t blockIndex, std::size_t size,
                                             bool isMap) const {
    Core& fdi = Bound();
    const auto block = static_cast<int>(blockIndex);
    const std::uint64_t granule = static_cast<std::uint64_t>(fdi.UnitGranularity());
    const std::uint64_t needs = (size + granule - 1) / granule * granule;
    std::string why = what + " finds no room in flash block " + std::to_string(blockIndex) + ": it needs " +
                      std::to_string(needs) + " bytes";
    if (!fdi.Flash().IsBlockInUse(block)) return why + " and the block is not a data block in use";
    why += ", the block has " + std::to_string(fdi.Writer().RoomForUnitData(block)) + " free";
    if (isMap)
        why += "; the whole map goes into block 0, so no count of " + std::to_string(fdi.BlockSize()) +
               "-byte blocks holds it";
    return why;
}

// Proves that the composed codeplug reads back as written: by the placement
// check, or, when it fails, in debug builds and when asked for, by reading it
// back with the read-out itself, up to the joining of the blocks. Unless it
// reads back, puts the image back as it was and raises CodeplugFailure, saying
// why. Allocation failures pass unchanged; any other failure of the read-out
// means it would not read back.
template <class T>
template <class Units>
void CodeplugFDIPack<T>::VerifyReadBack(std::span<const CodeplugBlockView> cpBlocks, const Units& units,
                                        std::span<const PlacedElement> placed, WriteJournal& journal) {
#ifdef NDEBUG
    constexpr bool kDebugBuild = false;
#else
    constexpr bool kDebugBuild = true;
#endif
    const bool asPlaced = ReadsBackAsPlaced(cpBlocks, units, placed);
    if (asPlaced && !m_fullReadBack && !kDebugBuild) return;
    CodeplugInImage readBack;
    std::string readOutFailure;
    try {
        readBack = LocateCodeplug();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const FDIException& e) {
        if (e.ErrorCode() == FDIErrorCodes::OutOfRam) throw;
        // GCOVR_EXCL_START: the map and the units read back are the write's own; an id stored twice is refused
        readOutFailure = e.what();
        // GCOVR_EXCL_STOP
    } catch (const std::exception& e) {
        readOutFailure = e.what();
    }
    const auto mismatch = FindFirstMismatch<T>(cpBlocks, readBack.blocks);
    if (!mismatch && readOutFailure.empty()) return;
    // The placement check only ever accepts what the read-out gives back; a
    // debug build stops here if not, which the fuzzers report.
    assert(!asPlaced);
    Core& fdi = Bound();
    fdi.Writer().RollBack(journal);

    // Element ids 0 (the map) to the unit count are the write's; one the image
    // held already is stored twice now, and look-up rejects it. The bitmap of
    // ids in use is made in one pass over the header slots, whatever the image holds.
    const std::size_t nUnits = units.size();
    std::array<std::uint8_t, 8192> used{};
    fdi.FindAllUsedIds(used, 0);
    std::optional<std::uint64_t> clashingElementId;
    for (std::uint64_t id = 0; id <= nUnits && id < 65536 && !clashingElementId; ++id)
        if ((used[id / 8] >> (id % 8)) & 1u) clashingElementId = id;
    throw FDIException(FDIErrorCodes::CodeplugFailure,
                       DescribeReadBackFailure<T>(cpBlocks, clashingElementId, mismatch, readOutFailure));
}

// The read-out's steps from what the writer knows. The index of the chain
// must hold each element id at its placed header alone, a single-instance
// unit whose data lies where it was written: the look-up of that id then
// gives that unit, and reading it gives the image's bytes there (what
// LocateCodeplug does through ReadElement). The map read there must list the
// units written and locate the blocks in the units where their pieces went.
template <class T>
template <class Units>
bool CodeplugFDIPack<T>::ReadsBackAsPlaced(std::span<const CodeplugBlockView> cpBlocks, const Units& units,
                                           std::span<const PlacedElement> placed) {
    if constexpr (!std::is_same_v<Units, std::vector<CodeplugUnitInPlace<T>>>) {
        return false;
    } else {
        Core& fdi = Bound();
        const auto& image = fdi.Flash();
        using Image = std::remove_cvref_t<decltype(image)>;
        if (placed.size() != units.size() + 1 || !PlacementsApart(placed, Image::kUnitHeaderSize, image.BlockBytes())) return false;
        const ElementIndex index = fdi.Walk().IndexElements(0);
        std::vector<std::span<const std::uint8_t>> elements;
        elements.reserve(placed.size());
        IndexInIdOrder inOrder(index);
        for (std::size_t id = 0; id < placed.size(); ++id) {
            const auto positions = inOrder.PositionsOf(static_cast<std::int64_t>(id));
            if (positions.size() != 1 || positions[0] != placed[id].header) return false;
            const auto header = image.UnitHeaderAt(placed[id].header);
            if (!header || header->GetAttribute() != Image::UnitHeader::AttrSingleInstance() ||
                fdi.Walk().DataLocationOf(placed[id].header, *header) != placed[id].data)
                return false;
            const auto bytes = BytesAt(std::span<const std::uint8_t>(image.Bytes()), placed[id].data,
                                       image.UnitBytes(header->GetDataSize()));
            if (!bytes || bytes->size() < placed[id].size) return false;
            elements.push_back(*bytes);
        }
        const ByteOrder byteOrder = fdi.FDIByteOrder();
        CodeplugMapRecords<T> cpBlockMaps;
        CodeplugUnitSizes cpUnitSizes;
        const std::optional<ByteVector> map(std::in_place, elements[0].begin(), elements[0].end());
        LocatedCodeplugBlocks readBack;
        try {
            // The read-out refuses a map that lists no unit (ExtractCodeplugUnits).
            if (!ParseCodeplugImage<T>(map, cpBlockMaps, cpUnitSizes, byteOrder) || cpUnitSizes.size() != placed.size() ||
                cpUnitSizes.size() < 2)
                return false;
            readBack = LocateCodeplugBlocks<T>(std::span(elements).subspan(1), cpBlockMaps, cpUnitSizes, byteOrder);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const FDIException& e) {
            if (e.ErrorCode() == FDIErrorCodes::OutOfRam) throw;
            return false;  // GCOVR_EXCL_LINE: the map read is the write's own
        } catch (const std::exception&) {
            return false;  // GCOVR_EXCL_LINE: the map read is the write's own
        }
        return LocatedAsPlaced<T>(cpBlocks, std::span<const CodeplugUnitInPlace<T>>(units), placed,
                                  image.Bytes().data(), readBack);
    }
}

}  // namespace Kestrom
