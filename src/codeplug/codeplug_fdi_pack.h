// CodeplugFDIPack<T>: the codeplug packer bound to one image, for T =
// CP_FORMAT_TYPE_V2 or CP_FORMAT_TYPE_V5. It reads the codeplug out of the image
// as numbered blocks and writes a list of blocks in. It refers to the image
// without owning it and keeps nothing between calls.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <fdipack/codeplug.h>

#include "codeplug/codeplug_blocks.h"
#include "codeplug/codeplug_map.h"
#include "codeplug/codeplug_types.h"
#include "core/fdi_core.h"
#include "format/cp_traits.h"

namespace Kestrom {

struct PlacedElement;

template <class T>
class CodeplugFDIPack final : public ICodeplugFDIPack {
public:
    using Core = FDICore<typename T::FDI>;

    explicit CodeplugFDIPack(Core& fdi) noexcept : m_pFdi(&fdi) {}
    ~CodeplugFDIPack() override = default;

    CodeplugFDIPack(const CodeplugFDIPack&) = delete;
    CodeplugFDIPack& operator=(const CodeplugFDIPack&) = delete;

    // --- ICodeplugFDIPack ----------------------------------------------------------
    // Drops the reference to the image; the image itself is left alone.
    void Release() override { m_pFdi = nullptr; }
    CodeplugBlockList GetCodeplugBlockDataSet() override;
    // Atomic and verified: composed in the image and kept only if it reads back
    // as written; otherwise it raises and the image is put back as it was.
    void WriteCodeplug(const CodeplugBlockList& cpBlocks, std::uint64_t codeplugSize) override;
    // The same over views of the caller's blocks, which it reads without a copy;
    // WriteCodeplug views its list and forwards here.
    void WriteCodeplugBlocks(std::span<const CodeplugBlockView> cpBlocks, std::uint64_t codeplugSize);

    // The codeplug in the image, located but not copied: the units' bytes (views
    // of the image where they lie in one piece) and each block's pieces of them.
    // Valid until the image is next written.
    struct CodeplugInImage {
        std::vector<ElementBytes> units;
        LocatedCodeplugBlocks blocks;
    };
    CodeplugInImage LocateCodeplug();
    // The same from the map already parsed, ParseCodeplugMapUnit of
    // GetCodeplugMapUnit(&index), `index` being the chain of type 0 it was
    // fetched by; the image unchanged since. It fails as the read-out does.
    CodeplugInImage LocateCodeplug(const ParsedCodeplugMap<T>& map, const ElementIndex& index);
    // GetCodeplugBlockDataSet from the map already parsed, as LocateCodeplug takes it.
    CodeplugBlockList GetCodeplugBlockDataSet(const ParsedCodeplugMap<T>& map, const ElementIndex& index);

    // Whether WriteCodeplug proves its write by the full read-back as well as
    // the placement check (ReadBackCheck::Full, readback_check.h). Debug builds
    // always do both.
    void SetFullReadBack(bool full) noexcept { m_fullReadBack = full; }

    // --- read-out steps --------------------------------------------------------------
    // The raw map vector, element 0; nothing when the image holds none.
    std::optional<ByteVector> GetCodeplugMapUnit(const ElementIndex* index = nullptr);
    // Reads codeplug units 1 to N, N being the number of sizes the map lists, as
    // views of the image where they lie in one piece.
    void ExtractCodeplugUnits(const CodeplugUnitSizes& cpUnitSizes, std::vector<ElementBytes>& codeplugUnitDatas,
                              const ElementIndex* index = nullptr);

    // --- write-in step -----------------------------------------------------------------
    // Inserts the map into flash block 0, then each unit k as element k into the
    // block the distribution gives it. In an image that already holds other
    // elements (a valid unit header), a unit its block has no room for goes
    // into the next block with room. Raises the insertion's code if one fails.
    // Units: unit vectors, or units left in place. *placements, when given,
    // learns where each element went, the map first.
    template <class Units>
    void WriteToFDI(const ByteVector& codeplugMapInfoData, const Units& codeplugUnites,
                    UnitDistribution distributeInfo, WriteJournal* journal = nullptr,
                    std::vector<PlacedElement>* placements = nullptr);

private:
    Core& Bound() const;
    CodeplugBlockList ReadCodeplug();
    // Inserts into blockIndex; with `spill`, into the first block from there
    // (then from block 0) that has room. Returns the block it used.
    std::size_t InsertElement(std::size_t blockIndex, std::span<const std::span<const std::uint8_t>> element, int id,
                              bool spill, InsertionCursor& cursor, WriteJournal* journal, PlacedElement* placed);

    std::string NoRoomReason(const std::string& what, std::size_t blockIndex, std::size_t size, bool isMap) const;
    template <class Units>
    void VerifyReadBack(std::span<const CodeplugBlockView> cpBlocks, const Units& units, std::span<const PlacedElement> placed,
                        WriteJournal& journal);
    // The placement check: whether the read-out finds every element where the
    // writer put it and cuts the blocks out of them as planned.
    template <class Units>
    bool ReadsBackAsPlaced(std::span<const CodeplugBlockView> cpBlocks, const Units& units, std::span<const PlacedElement> placed);

    Core* m_pFdi;
    bool m_fullReadBack = false;
};

extern template class CodeplugFDIPack<CP_FORMAT_TYPE_V2>;
extern template class CodeplugFDIPack<CP_FORMAT_TYPE_V5>;

// For callers inside the library that hold a packer of either version and
// bytes of their own (the C interface); `pack` comes from CodeplugFDIFactory.
// Each fails as the packer's own calls do.
//
// WriteCodeplug over views of the caller's blocks.
void WriteCodeplugBlocks(ICodeplugFDIPack& pack, std::span<const CodeplugBlockView> cpBlocks,
                         std::uint64_t codeplugSize);
// The read-out up to the joining of its blocks: calls `use` with each block's
// pieces, which stay valid only while it runs. A failure of `use` passes unchanged.
void WithLocatedCodeplug(ICodeplugFDIPack& pack, const std::function<void(const LocatedCodeplugBlocks&)>& use);

}  // namespace Kestrom
