// The unit-level checks of verify: header lists, location checks, look-up,
// free space, erased space.
#include <algorithm>
#include <array>
#include <cstdio>
#include <map>

#include "analysis/block_survey.h"
#include "analysis/hex_text.h"
#include "core/element_fault.h"
#include "analysis/verify_checks.h"
#include "analysis/visit_core.h"
#include "core/erased_bytes.h"

namespace Kestrom::Analysis {

namespace {

// Why a valid header fails the location checks, with the values: the engine
// says which check, this says what the header holds.
template <class T>
std::string LocationProblem(const FDICore<T>& core, const HeaderSlot& slot) {
    // The switch has no default label, so a compiler that warns about unhandled enum values points
    // here when a new fault is added.
    switch (slot.locationFault) {
        // GCOVR_EXCL_START: asked only of a listed header that fails the checks
        case LocationFault::None: break;
        case LocationFault::HeaderOutsideImage: return "the header lies outside the image";
        // GCOVR_EXCL_STOP
        case LocationFault::OffsetZero: return "its Offset is 0";
        // Both numbers go into the text, so the reader can see how far the offset misses the
        // block.
        case LocationFault::OffsetPastBlock:
            return "its Offset " + std::to_string(slot.offset) + " lies beyond its block of " +
                   std::to_string(core.BlockSize()) + " bytes";
        case LocationFault::SizeZero: return "its Size is 0";
        case LocationFault::DataOverHeaderList:
            return "its data at " + HexText(slot.dataPos) + " overlaps the header list";
        case LocationFault::DataPastImageEnd:
            return "its data (" + std::to_string(slot.dataBytes) + " bytes at " + HexText(slot.dataPos) +
                   ") runs past the image's end";
    }
    return "it passes them";  // GCOVR_EXCL_LINE
}

template <class T>
void UnitHeadersOf(const FDICore<T>& core, const std::vector<BlockSurvey>& blocks, Findings& findings) {
    for (const auto& block : blocks) {
        if (!block.inUse) continue;
        if (!block.headers.terminated)
            findings.Error(block.start, "unit-header",
                           "block " + std::to_string(block.index) + ": the header list has no empty slot before the block header");
        std::vector<const HeaderSlot*> valid;
        for (const auto& slot : block.headers.slots) {
            const std::string what = "unit header " + std::to_string(slot.slot) + " of block " + std::to_string(block.index);
            if (slot.status == SlotStatus::Unknown) {
                findings.Warning(slot.pos, "unit-header",
                                 what + ": status " + HexText(slot.rawStatus, 2) +
                                     " is none of empty, valid, invalid, not used");
                continue;
            }
            if (slot.status != SlotStatus::Valid) continue;
            if (!IsKnownAttribute<T>(slot.attribute))
                findings.Warning(slot.pos, "unit-header", what + " (" + ElementName(slot.id, slot.type) + "): attribute " +
                                                              std::to_string(slot.attribute) + " has no meaning");
            if (!slot.passesLocationChecks) {
                findings.Error(slot.pos, "unit-header", what + " (" + ElementName(slot.id, slot.type) +
                                                            ") fails the location checks: " + LocationProblem(core, slot));
                continue;
            }
            for (const auto* other : valid) {
                if (slot.dataPos < other->dataPos + other->dataBytes && other->dataPos < slot.dataPos + slot.dataBytes) {
                    findings.Error(slot.pos, "unit-header",
                                   what + " (" + ElementName(slot.id, slot.type) + "): its data overlaps that of unit header " +
                                       std::to_string(other->slot));
                    break;
                }
            }
            valid.push_back(&slot);
        }
    }
}

template <class T>
void LookUpOf(FDICore<T>& core, Findings& findings) {
    const auto slots = AllHeaderSlots(core);
    std::map<std::pair<std::uint64_t, std::uint64_t>, bool> done;
    std::map<std::uint64_t, ElementIndex> indexOfType;  // one walk per type for all its look-ups
    for (const auto& slot : slots) {
        if (slot.status != SlotStatus::Valid || !done.emplace(std::pair{slot.type, slot.id}, true).second) continue;
        auto index = indexOfType.find(slot.type);
        if (index == indexOfType.end())
            index = indexOfType.emplace(slot.type, core.Walk().IndexElements(static_cast<int>(slot.type))).first;
        const auto lookedUp = core.Lookup().LookUp(static_cast<int>(slot.id), static_cast<int>(slot.type), &index->second);
        if (!lookedUp.Found())
            findings.Error(slot.pos, "look-up", ElementName(slot.id, slot.type) + " fails look-up: " +
                                                    DescribeElementFault(lookedUp.fault));
    }
}

void FreeSpaceOf(const std::vector<BlockSurvey>& blocks, Findings& findings) {
    for (const auto& block : blocks) {
        if (!block.inUse || !block.belowFreeSpaceLine) continue;
        std::array<char, 16> percent{};
        std::snprintf(percent.data(), percent.size(), "%.1f", block.freePercent);
        findings.Warning(block.start, "free-space", "block " + std::to_string(block.index) + " has " + percent.data() +
                                                        " % free, below the " + std::to_string(kFreeSpaceLinePercent) + " % line");
    }
}

// The format writes a block's headers upwards from its start and the data
// downwards from its block header, so what lies between them has never been
// written; the free block is erased whole for the next reclaim.
template <class T>
void ErasedSpaceOf(const FDICore<T>& core, const std::vector<BlockSurvey>& blocks, Findings& findings) {
    for (const auto& block : blocks) {
        const bool isFree = !block.inUse && block.state == "free";
        if (!block.inUse && !isFree) continue;
        const std::int64_t begin = isFree ? block.start : block.freeStart;
        const std::int64_t size = isFree ? block.size : block.freeBytes;
        const auto bytes = BytesAt(core.Flash().Bytes(), begin, size);
        if (!bytes) continue;
        const std::size_t first = ErasedPrefixLength(*bytes);
        if (first == bytes->size()) continue;
        const auto written = std::count_if(bytes->begin() + static_cast<std::ptrdiff_t>(first), bytes->end(),
                                           [](std::uint8_t b) { return b != 0xFF; });
        const std::string where = isFree ? "of the free block" : "between its header list and its data (" + HexText(begin) +
                                                                     " to " + HexText(begin + size - 1) + ")";
        findings.Warning(begin + static_cast<std::int64_t>(first), "erased",
                         "block " + std::to_string(block.index) + ": " + std::to_string(written) + " of the " +
                             std::to_string(size) + " bytes " + where + " are not erased (0xFF), the first at " +
                             HexText(begin + static_cast<std::int64_t>(first)));
    }
}

}  // namespace

void CheckUnitHeaders(IFDI& image, Findings& findings) {
    VisitCore(image, [&](const auto& core) { UnitHeadersOf(core, SurveyBlocks(core), findings); });
}

void CheckUnitHeaders(IFDI& image, const std::vector<BlockSurvey>& blocks, Findings& findings) {
    VisitCore(image, [&](const auto& core) { UnitHeadersOf(core, blocks, findings); });
}

// The engine is taken as non-const because LookUpOf asks for it so.
void CheckElementLookUp(IFDI& image, Findings& findings) {
    VisitCore(image, [&](auto& core) { LookUpOf(core, findings); });
}

void CheckFreeSpace(IFDI& image, Findings& findings) {
    VisitCore(image, [&](const auto& core) { FreeSpaceOf(SurveyBlocks(core), findings); });
}

void CheckFreeSpace(const std::vector<BlockSurvey>& blocks, Findings& findings) { FreeSpaceOf(blocks, findings); }

void CheckErasedSpace(IFDI& image, Findings& findings) {
    VisitCore(image, [&](const auto& core) { ErasedSpaceOf(core, SurveyBlocks(core), findings); });
}

void CheckErasedSpace(IFDI& image, const std::vector<BlockSurvey>& blocks, Findings& findings) {
    VisitCore(image, [&](const auto& core) { ErasedSpaceOf(core, blocks, findings); });
}

// Runs all the checks even when an early one has found errors, as problems are collected and not
// thrown; only an exception ends it early. The sort comes last because each check adds its
// findings in its own order.
Findings VerifyImage(IFDI& image) {
    Findings findings;
    CheckUnitHeaders(image, findings);
    CheckElementLookUp(image, findings);
    CheckCodeplug(image, findings);
    CheckFreeSpace(image, findings);
    CheckErasedSpace(image, findings);
    findings.SortByOffset();
    return findings;
}

}  // namespace Kestrom::Analysis
