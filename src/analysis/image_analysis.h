// One analysis of one image, which every command and the public analysis read:
// each part is worked out the first time it is asked for and then kept, so
// that no command walks the header lists, lists the elements, reads out the
// codeplug or runs a check twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fdipack/fdipack.h>

#include "analysis/block_survey.h"
#include "analysis/codeplug_layout.h"
#include "analysis/findings.h"
#include "analysis/parsed_map.h"
#include "analysis/verify_checks.h"

namespace Kestrom::Analysis {

// How many unit headers the header lists hold, by status, and how many
// elements their valid top-level units make, by type.
struct UnitCensus {
    std::int64_t headers = 0, valid = 0, invalid = 0, notUsed = 0, unknown = 0;
    std::map<std::uint64_t, std::int64_t> elementsByType;
};

// What a salvage of the codeplug gives, or why none could be worked out.
struct SalvageOutcome {
    std::optional<SalvageResult> result;
    std::string errorId;  // the library's, when it failed
    std::string failure;
};

class ImageAnalysis {
public:
    // The image must outlive the analysis and stay unchanged while it is read.
    explicit ImageAnalysis(IFDI& image);

    IFDI& Image() const noexcept { return m_image; }

    // Every block, those in use with their header slots, from one walk of each list.
    const std::vector<BlockSurvey>& Blocks();
    // The first block below the free-space line, as ValidateFreeSpace gives it; -1 when none.
    std::int32_t FirstBlockShortOfSpace();
    const UnitCensus& Units();
    // Every header slot of every block in use, in walk order, from the surveys
    // when they are held, else one block at a time, so that a listing of
    // millions of slots does not hold them all.
    void ForEachHeaderSlot(const std::function<void(const HeaderSlot&)>& f);

    // Every element of every type in order of type and id, each with its look-up's result.
    const std::vector<ElementEntry>& Elements();
    // The same one element at a time, from the directory when it is held,
    // else without holding it.
    void ForEachElement(const std::function<void(const ElementEntry&)>& f);
    // The codeplug map, parsed once for the read-out, the codeplug checks and the layout.
    const CodeplugMapParse& CodeplugMap();
    // The units the codeplug map names (the map is element 0, its units 1 to N);
    // nothing when the image holds no map that parses.
    std::optional<std::size_t> CodeplugUnits();
    bool IsCodeplugElement(const ElementEntry& entry);
    const CodeplugLayout& Layout();

    // The library's read-out of the codeplug, or its failure.
    const CodeplugReadOut& ReadOut();
    // Verify's codeplug checks, in the order of their offsets.
    const Findings& CodeplugFindings();
    // Why the read-out is empty, when it is.
    const std::optional<std::string>& WhyReadsEmpty();

    // Every check of verify, in the order of their offsets.
    const Findings& AllFindings();
    // The free-space check alone: the blocks below the line, which leave the
    // radio little room to write but are no fault of the image.
    const Findings& RoomFindings();
    // Every other check of verify, in the order of their offsets.
    const Findings& FindingsBesideRoom();
    const SalvageOutcome& Salvage();

private:
    void RunCodeplugChecks();
    void RunChecks();

    IFDI& m_image;
    std::optional<std::vector<BlockSurvey>> m_blocks;
    std::optional<UnitCensus> m_units;
    std::optional<std::vector<ElementEntry>> m_elements;
    std::optional<CodeplugMapParse> m_map;
    std::optional<CodeplugLayout> m_layout;
    std::optional<Findings> m_codeplugFindings;
    std::optional<CodeplugReadOut> m_readOut;
    std::optional<std::optional<std::string>> m_whyEmpty;
    // Verify's checks in the order it runs them: the unit headers and the
    // look-up, the codeplug, free space, erased space.
    std::optional<Findings> m_unitFindings;
    std::optional<Findings> m_roomFindings;
    std::optional<Findings> m_erasedFindings;
    std::optional<Findings> m_findings;
    std::optional<Findings> m_findingsBesideRoom;
    std::optional<SalvageOutcome> m_salvage;
};

}  // namespace Kestrom::Analysis
