// ElementLookup<T>: element look-up and validation. A look-up gathers every
// valid unit of the element's type and id, decides the element's form from
// their attributes and checks the units against each other. It counts faults
// and goes on, so every unit of the type is visited; any fault refuses the
// element.
//
// Everything learnt is kept in one scratch record, made with the image, so a
// look-up neither allocates nor needs a large stack frame, and it throws nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include <fdipack/elements.h>

#include "core/element_index.h"
#include "core/fdi_image.h"
#include "core/file_data.h"
#include "core/header_walk.h"

namespace Kestrom {

// What one look-up decided: the element's top unit and size, or the fault
// that refused it with the values that decided it.
struct ElementLookupResult {
    int top = -1;         // position of the top unit header; -1 when refused
    int size = 0;         // the element's bytes
    bool sizeWritten = false;  // size holds the element's size, or the cross-check's partial sum
    int reclaiming = 0;   // instances caught being written
    ElementFault fault;   // kind None when found; its message is left to DescribeElementFault
    bool Found() const noexcept { return top != -1; }
};

template <class T>
class ElementLookup {
public:
    using Image = FDIImage<T>;
    using UnitHeader = typename Image::UnitHeader;
    static constexpr int kTableEntrySize = Image::kTableEntrySize;

    ElementLookup(const Image& image, const HeaderWalk<T>& walk);

    // The position of the element's top unit and, in *pMaxSize, its size in
    // bytes; -1 when the element is absent or refused. With an index that
    // describes this image and type, visits the id's chain positions only;
    // otherwise walks the chain.
    int ValidateElement(int iId, int iType, int* pMaxSize, int* reclaiming, const ElementIndex* index = nullptr);
    // The same look-up, with the fault that refuses the element.
    ElementLookupResult LookUp(int iId, int iType, const ElementIndex* index = nullptr);
    // The same look-up over positions its caller walked: the chain of the type
    // (FindFirst, FindNext, ...), or the part of it that holds every unit of
    // the id, in chain order. Headers of other ids are passed over. A caller
    // that looks many ids up against one walk of the chain pays for one walk.
    int ValidateElementOnChain(int iId, std::span<const int> chain, int* pMaxSize, int* reclaiming);
    ElementLookupResult LookUpOnChain(int iId, int iType, std::span<const int> chain);
    int ValidateMultiInstance(int nOffset, bool* bReclaiming) const;
    // The same check; *fault, when given, receives why a record is refused.
    int ValidateMultiInstance(int nOffset, bool* bReclaiming, ElementFault* fault) const;

    // Frees the scratch record with the image; a later look-up finds nothing.
    void Release() noexcept { m_fileData.reset(); }

private:
    // One look-up: what the gathering walk has counted so far. The units
    // themselves are recorded in m_fileData.
    struct ElementScan {
        std::int64_t iId;
        ElementLookupResult& result;
        // Counts a fault; the first one is the one reported.
        ElementFault& Fault(ElementFault::Kind kind, std::int64_t header) {
            auto& fault = result.fault;
            if (fault.faults++ == 0) {
                fault.kind = kind;
                fault.headerPosition = header;
            } else {
                scratch = {};
                return scratch;
            }
            return fault;
        }
        bool Faulted() const noexcept { return result.fault.faults != 0; }
        ElementFault scratch;  // takes the values of faults after the first
    };
    // One look-up: forEachPosition(gather) hands each position to gather, in chain order.
    template <class ForEachPosition>
    ElementLookupResult ScanElement(int iId, int iType, ForEachPosition&& forEachPosition);
    // Why no unit of the chain carries the id: from the index's record of the
    // headers the chain passed over, or else from one walk.
    void ExplainNotFound(ElementFault& fault, int iType, const ElementIndex* index) const;
    void BeginElementScan();
    // Handles one header of the gathering walk (a position that FindFirst or
    // FindNext gave); headers of other ids are passed over.
    void GatherElementUnit(int unit_header, ElementScan& scan);
    void GatherFragmentedUnit(int unit_header, const UnitHeader& header, int data_loc, ElementScan& scan);
    // Cross-checks and result once the walk is over.
    void ConcludeElementScan(ElementScan& scan);
    void CrossCheckFragmented(ElementScan& scan);
    // Entries of the table at `data_loc` before its first empty one, at most `room`.
    int CountTableEntries(std::int64_t data_loc, std::int64_t room) const;

    const Image& m_image;
    const HeaderWalk<T>& m_walk;
    std::unique_ptr<FILE_DATA_T> m_fileData;
};

extern template class ElementLookup<FDI_TYPE_V2>;
extern template class ElementLookup<FDI_TYPE_V5>;

}  // namespace Kestrom
