// ElementReader<T>: element read-back. The look-up says where the element's
// top unit lies and how many bytes it has; the copy step of its form then
// copies them out. Every copy is bounded by the image and by the result; a copy
// step that fails leaves zeros where it copied nothing, and is not reported.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <fdipack/fdi.h>
#include <fdipack/fdi_errors.h>

#include "core/element_bytes.h"
#include "core/element_index.h"
#include "core/element_lookup.h"
#include "core/fdi_image.h"
#include "core/header_walk.h"

namespace Kestrom {

template <class T>
class ElementReader {
public:
    using Image = FDIImage<T>;
    using UnitHeader = typename Image::UnitHeader;
    static constexpr int kUnitHeaderSize = Image::kUnitHeaderSize;
    static constexpr int kBlockInfoSize = Image::kBlockInfoSize;
    static constexpr int kTableEntrySize = Image::kTableEntrySize;

    ElementReader(const Image& image, const HeaderWalk<T>& walk, ElementLookup<T>& lookup) noexcept
        : m_image(image), m_walk(walk), m_lookup(lookup) {}

    std::optional<ByteVector> FetchElementData(int id, int type, const ElementIndex* index = nullptr);
    // The same bytes, as a view of the image where the element lies in one piece
    // (single and multi instance); valid until the image is next written.
    std::optional<ElementBytes> ReadElement(int id, int type, const ElementIndex* index = nullptr);
    // The same read; *lookedUp receives the look-up's answer, with its fault
    // when the element is refused.
    std::optional<ElementBytes> ReadElement(int id, int type, const ElementIndex* index, ElementLookupResult& lookedUp);
    // The same read, looked up over positions its caller walked
    // (ElementLookup::ValidateElementOnChain).
    std::optional<ElementBytes> ReadElementOnChain(int id, std::span<const int> chain);
    FDIErrorCodes FetchSingleInstance(int hdr_loc, int iSize, std::span<std::uint8_t> file_data) const;
    FDIErrorCodes FetchMultiInstance(int hdr_loc, int iSize, std::span<std::uint8_t> file_data) const;
    FDIErrorCodes FetchFragmented(int hdr_loc, int iSize, std::span<std::uint8_t> file_data) const;
    // The header positions of a fragmented element's data fragments, one list
    // per sequence table in group-table order, as the read-back finds them.
    std::vector<std::vector<int>> FragmentsOf(int hdr_loc) const;
    FDIErrorCodes FindTableInstance(int sector_start, int uid, int iType, int obj_instance, int entry_attr,
                                    int* object_loc) const;
    FDIErrorCodes FindFragmentInstance(int sector_start, int uid, int iType, int obj_instance, int table_number,
                                       int* object_loc) const;

private:
    // The copy step for the look-up's answer: the top unit's position and the element's size.
    std::optional<ElementBytes> ReadLookedUp(int top, int maxSize);
    // The common search of FindTableInstance and FindFragmentInstance: the
    // obj_instance-th header from `from` that `matches`, within the block of `sector_start`.
    template <class OnTable, class OnFragment>
    FDIErrorCodes FollowFragments(int hdr_loc, OnTable&& onTable, OnFragment&& onFragment) const;
    template <class Matches>
    FDIErrorCodes FindHeaderInstance(std::int64_t from, int sector_start, int obj_instance, Matches&& matches,
                                     int* object_loc) const;

    const Image& m_image;
    const HeaderWalk<T>& m_walk;
    ElementLookup<T>& m_lookup;
};

extern template class ElementReader<FDI_TYPE_V2>;
extern template class ElementReader<FDI_TYPE_V5>;

}  // namespace Kestrom
