#include "analysis/image_analysis.h"

#include <algorithm>
#include <initializer_list>
#include <type_traits>
#include <utility>

#include "analysis/element_directory.h"
#include "analysis/header_slots.h"
#include "analysis/visit_core.h"
#include "core/element_fault.h"

namespace Kestrom::Analysis {

namespace {

using Korvane::Common::Communication::Brakwell::CCustomException;

void Append(Findings& findings, const Finding& f) {
    switch (f.severity) {
        case Severity::Error: findings.Error(f.offset, f.check, f.message); return;
        case Severity::Warning: findings.Warning(f.offset, f.check, f.message); return;
        case Severity::Notice: findings.Notice(f.offset, f.check, f.message); return;
    }
}

template <class T>
UnitCensus CensusOf(const std::vector<BlockSurvey>& blocks) {
    UnitCensus census;
    std::map<std::pair<std::uint64_t, std::uint64_t>, bool> seen;
    for (const auto& block : blocks)
        for (const auto& slot : block.headers.slots) {
            ++census.headers;
            switch (slot.status) {
                case SlotStatus::Valid: ++census.valid; break;
                case SlotStatus::Invalid: ++census.invalid; break;
                case SlotStatus::NotUsed: ++census.notUsed; break;
                case SlotStatus::Unknown: ++census.unknown; break;
            }
            if (slot.status == SlotStatus::Valid && IsTopLevel<T>(slot) && seen.emplace(std::pair{slot.type, slot.id}, true).second)
                ++census.elementsByType[slot.type];
        }
    return census;
}

}  // namespace

ImageAnalysis::ImageAnalysis(IFDI& image) : m_image(image) {}

const std::vector<BlockSurvey>& ImageAnalysis::Blocks() {
    if (!m_blocks) m_blocks = VisitCore(m_image, [](const auto& core) { return SurveyBlocks(core); });
    return *m_blocks;
}

std::int32_t ImageAnalysis::FirstBlockShortOfSpace() {
    for (const auto& block : Blocks())
        if (block.belowFreeSpaceLine) return static_cast<std::int32_t>(block.index);
    return -1;
}

const UnitCensus& ImageAnalysis::Units() {
    if (!m_units)
        m_units = VisitCore(m_image, [&](const auto& core) {
            using T = typename std::remove_cvref_t<decltype(core)>::Traits;
            return CensusOf<T>(Blocks());
        });
    return *m_units;
}

void ImageAnalysis::ForEachHeaderSlot(const std::function<void(const HeaderSlot&)>& f) {
    if (m_blocks) {
        for (const auto& block : *m_blocks)
            for (const auto& slot : block.headers.slots) f(slot);
        return;
    }
    VisitCore(m_image, [&](const auto& core) { Analysis::ForEachHeaderSlot(core, [&](HeaderSlot&& slot) { f(slot); }); });
}

void ImageAnalysis::ForEachElement(const std::function<void(const ElementEntry&)>& f) {
    if (m_elements) {
        for (const auto& entry : *m_elements) f(entry);
        return;
    }
    VisitCore(m_image, [&](auto& core) {
        using T = typename std::remove_cvref_t<decltype(core)>::Traits;
        ElementDirectory<T> directory(core);
        for (int type = 0; type < kElementTypes; ++type) {
            const auto index = core.Walk().IndexElements(type);
            for (const auto id : index.Ids()) f(directory.Entry(static_cast<int>(id), type, index));
        }
    });
}

const std::vector<ElementEntry>& ImageAnalysis::Elements() {
    if (!m_elements)
        m_elements = VisitCore(m_image, [](auto& core) {
            using T = typename std::remove_cvref_t<decltype(core)>::Traits;
            return ElementDirectory<T>(core).List();
        });
    return *m_elements;
}

const CodeplugMapParse& ImageAnalysis::CodeplugMap() {
    if (!m_map) m_map = ParseImageCodeplugMap(m_image);
    return *m_map;
}

const CodeplugLayout& ImageAnalysis::Layout() {
    if (!m_layout) m_layout = ReadCodeplugLayout(Blocks(), CodeplugMap());
    return *m_layout;
}

std::optional<std::size_t> ImageAnalysis::CodeplugUnits() {
    const auto sizes = UnitDataSizes(CodeplugMap());
    if (!sizes || sizes->empty()) return std::nullopt;
    return sizes->size();
}

bool ImageAnalysis::IsCodeplugElement(const ElementEntry& entry) {
    const auto units = CodeplugUnits();
    return entry.type == 0 && (!units || entry.id <= *units);
}

void ImageAnalysis::RunCodeplugChecks() {
    if (m_codeplugFindings) return;
    Findings checks;
    std::optional<CodeplugReadOut> readOut;
    CheckCodeplug(m_image, Blocks(), CodeplugMap(), checks, &readOut);
    checks.SortByOffset();
    if (!readOut) {  // the checks stopped before the read-out: no map, or none they could parse
        readOut.emplace();
        try {
            readOut->blocks = ReadCodeplug(m_image, CodeplugMap());
        } catch (const CCustomException& e) {
            *readOut = {{}, true, e.ErrorId(), e.Message()};
        }
    }
    m_readOut = std::move(*readOut);
    m_codeplugFindings = std::move(checks);
}

const CodeplugReadOut& ImageAnalysis::ReadOut() {
    RunCodeplugChecks();
    return *m_readOut;
}

const Findings& ImageAnalysis::CodeplugFindings() {
    RunCodeplugChecks();
    return *m_codeplugFindings;
}

const std::optional<std::string>& ImageAnalysis::WhyReadsEmpty() {
    if (!m_whyEmpty) {
        const auto& readOut = ReadOut();
        m_whyEmpty.emplace(!readOut.failed && readOut.blocks.empty() ? WhyCodeplugReadsEmpty(CodeplugMap()) : std::nullopt);
    }
    return *m_whyEmpty;
}

void ImageAnalysis::RunChecks() {
    if (m_unitFindings) return;
    Findings units;
    CheckUnitHeaders(m_image, Blocks(), units);
    // Every element with a valid unit, as the directory looked it up; one
    // whose chain the directory does not reach is looked up on its own.
    const auto& elements = Elements();
    std::map<std::pair<std::uint64_t, std::uint64_t>, bool> done;
    for (const auto& block : Blocks())
        for (const auto& slot : block.headers.slots) {
            if (slot.status != SlotStatus::Valid || !done.emplace(std::pair{slot.type, slot.id}, true).second) continue;
            const std::pair<std::uint64_t, std::uint64_t> key{slot.type, slot.id};
            const auto listed = std::lower_bound(elements.begin(), elements.end(), key, [](const ElementEntry& e, const auto& k) {
                return std::pair<std::uint64_t, std::uint64_t>{e.type, e.id} < k;
            });
            std::optional<std::string> fault;
            if (listed != elements.end() && listed->type == slot.type && listed->id == slot.id) {
                if (listed->fault) fault = listed->fault->message;
            } else {
                const auto lookedUp = VisitCore(m_image, [&](auto& core) {
                    return core.Lookup().LookUp(static_cast<int>(slot.id), static_cast<int>(slot.type));
                });
                if (!lookedUp.Found()) fault = DescribeElementFault(lookedUp.fault);
            }
            if (fault) units.Error(slot.pos, "look-up", ElementName(slot.id, slot.type) + " fails look-up: " + *fault);
        }
    Findings room;
    CheckFreeSpace(Blocks(), room);
    Findings erased;
    CheckErasedSpace(m_image, Blocks(), erased);
    m_unitFindings = std::move(units);
    m_roomFindings = std::move(room);
    m_erasedFindings = std::move(erased);
}

const Findings& ImageAnalysis::AllFindings() {
    if (m_findings) return *m_findings;
    RunChecks();
    Findings all;
    for (const Findings* part : std::initializer_list<const Findings*>{&*m_unitFindings, &CodeplugFindings(), &*m_roomFindings, &*m_erasedFindings})
        for (const auto& f : part->All()) Append(all, f);
    all.SortByOffset();
    m_findings = std::move(all);
    return *m_findings;
}

const Findings& ImageAnalysis::RoomFindings() {
    RunChecks();
    return *m_roomFindings;
}

const Findings& ImageAnalysis::FindingsBesideRoom() {
    if (m_findingsBesideRoom) return *m_findingsBesideRoom;
    RunChecks();
    Findings rest;
    for (const Findings* part : std::initializer_list<const Findings*>{&*m_unitFindings, &CodeplugFindings(), &*m_erasedFindings})
        for (const auto& f : part->All()) Append(rest, f);
    rest.SortByOffset();
    m_findingsBesideRoom = std::move(rest);
    return *m_findingsBesideRoom;
}

const SalvageOutcome& ImageAnalysis::Salvage() {
    if (!m_salvage) {
        m_salvage.emplace();
        try {
            m_salvage->result = SalvageCodeplug(m_image);
        } catch (const CCustomException& e) {
            m_salvage->errorId = e.ErrorId();
            m_salvage->failure = e.Message();
        }
    }
    return *m_salvage;
}

}  // namespace Kestrom::Analysis
