// HeaderWalk<T>: the unit directory of one image, which the engine does not
// keep: every question about the units an image holds is answered by walking
// the headers stored in it, block by block from block 0, header by header from
// each block's first byte, over the blocks in use only. Also the element index,
// the gathering walk of element look-ups made once. It only reads the image.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/element_index.h"
#include "core/fdi_image.h"
#include "core/header_list.h"
#include "core/location_fault.h"

namespace Kestrom {

template <class T>
class HeaderWalk {
public:
    using Image = FDIImage<T>;
    using UnitHeader = typename Image::UnitHeader;
    static constexpr int kUnitHeaderSize = Image::kUnitHeaderSize;
    static constexpr int kBlockInfoSize = Image::kBlockInfoSize;
    // The object type that FindFirst and FindNext take for every type.
    static constexpr int ANY_OBJECT_TYPE = 22;

    explicit HeaderWalk(const Image& image) noexcept : m_image(image) {}

    int CalculateLocation(int unit_header) const;
    bool PassesLocationChecks(int unit_header) const;
    // The first location check the header at unit_header fails, or None.
    LocationFault LocationCheck(int unit_header) const;
    // CalculateLocation and the location checks of the header at unit_header,
    // a position inside the image, given as read.
    int DataLocationOf(std::int64_t unit_header, const UnitHeader& header) const noexcept {
        const std::int64_t blockSize = m_image.BlockBytes();
        const std::int64_t blockStart = m_image.BlockIndexOf(unit_header) * blockSize;
        const std::int64_t data = blockStart + blockSize - kBlockInfoSize - m_image.UnitBytes(header.GetOffset());
        if (data < 0 || data >= m_image.DataLength()) return -1;
        return static_cast<int>(data);
    }
    bool PassesLocationChecks(std::int64_t unit_header, const UnitHeader& header) const;
    LocationFault LocationCheck(std::int64_t unit_header, const UnitHeader& header) const;

    int FindFirst(int object_type) const;
    int FindNext(int object_type, int unit_header) const;
    int FindLogicalBlock(int logical_block) const;
    std::vector<std::uint64_t> FindAllUsedIds(int type) const;
    bool FindAllUsedIds(std::span<std::uint8_t, 8192> unit_ids, int type) const;
    int FindFirstAvailableId(int type) const;
    // Whether the walk meets any valid unit header, of any type.
    bool HoldsValidHeader() const;

    // The chain FindFirst(type), FindNext(type, p), ... of the image, grouped by
    // unit id, for the look-ups of one operation. Each header slot is read at most
    // once, whatever the image holds.
    ElementIndex IndexElements(int type) const;

private:
    // Whether a valid header matches `object_type` (ANY_OBJECT_TYPE matches all).
    bool MatchesType(const UnitHeader& header, int object_type) const;

    // Visits headers in walk order from position `from`: the rest of its block,
    // then every later block from its first byte, only blocks in use. Stops at
    // the first header for which visit(position, header) is true and returns
    // that position; -1 when the walk ends.
    template <class Visit>
    int WalkHeadersFrom(std::int64_t from, Visit&& visit) const;
    // Calls onId(id) for every valid header of type `type`, in walk order.
    template <class OnId>
    void ForEachUsedId(int type, OnId&& onId) const;
    // Calls onUnit(p) for each position of the chain FindFirst(type),
    // FindNext(type, p), ... in order, reading each header slot at most once,
    // and onPassedOver(p, first) for each valid header of the type that fails
    // the location checks: the first of the type (which ends the chain before
    // it starts) or one that FindNext passes over.
    template <class OnUnit, class OnPassedOver>
    void ForEachInChain(int type, OnUnit&& onUnit, OnPassedOver&& onPassedOver) const;

    const Image& m_image;
};

extern template class HeaderWalk<FDI_TYPE_V2>;
extern template class HeaderWalk<FDI_TYPE_V5>;

}  // namespace Kestrom
