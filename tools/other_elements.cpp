#include "other_elements.h"

#include "core/element_fault.h"
#include "util/cli_errors.h"
#include "util/sizes.h"

namespace fdipack_cli {

namespace {

using Korvane::Common::Communication::Brakwell::CCustomException;

constexpr ElementForm kForms[] = {ElementForm::SingleInstance, ElementForm::MultiInstance, ElementForm::Fragmented};

// A multi-instance element is carried as its unit's whole data: the record
// with every instance, not only the current one the read-back gives.
Kestrom::ByteVector RecordBytes(const ElementEntry& entry, const Kestrom::ByteVector& image) {
    for (const auto& unit : entry.units) {
        if (unit.role != Kestrom::ElementUnit::Role::Data) continue;
        if (unit.dataPosition > image.size() || unit.sizeBytes > image.size() - unit.dataPosition) break;
        const auto begin = image.begin() + static_cast<std::ptrdiff_t>(unit.dataPosition);
        return {begin, begin + static_cast<std::ptrdiff_t>(unit.sizeBytes)};
    }
    // GCOVR_EXCL_START: the look-up found the record, so its unit lies within the image
    throw CliError(kExitBadImage, "", OtherElementName(entry) + ": its multi-instance unit lies outside the image");
    // GCOVR_EXCL_STOP
}

}  // namespace

std::uint64_t CarriedBytes(const std::vector<OtherElement>& elements) {
    std::uint64_t total = 0;
    for (const auto& element : elements) total += element.bytes.size();
    return total;
}

nlohmann::ordered_json CarriedJson(const std::vector<OtherElement>& elements) {
    return {{"count", elements.size()}, {"bytes", CarriedBytes(elements)}};
}

std::string CarriedText(const std::vector<OtherElement>& elements, bool exactBytes) {
    if (elements.empty()) return "";
    const auto n = elements.size();
    return " and " + std::to_string(n) + " other element" + (n == 1 ? "" : "s") + " (" +
           FormatSize(CarriedBytes(elements), exactBytes) + ")";
}

std::string OtherElementName(const ElementEntry& entry) { return Kestrom::ElementName(entry.id, entry.type); }

const char* FormName(ElementForm form) { return Kestrom::ElementFormName(form); }

std::optional<ElementForm> ParseFormName(const std::string& name) {
    for (const auto form : kForms)
        if (name == FormName(form)) return form;
    return std::nullopt;
}

bool IsCodeplugElement(const ElementEntry& entry, std::optional<std::size_t> codeplugUnits) {
    return entry.type == 0 && (!codeplugUnits || entry.id <= *codeplugUnits);
}

ImageElements ReadImageElements(Kestrom::Analysis::ImageAnalysis& analysis) {
    ImageElements result;
    auto& fdi = analysis.Image();
    std::optional<Kestrom::ByteVector> image;  // copied once, when a record is carried
    for (const auto& entry : analysis.Elements()) {
        if (analysis.IsCodeplugElement(entry)) continue;
        if (entry.fault) {
            result.unreadable.push_back(entry);
            continue;
        }
        OtherElement element{entry, {}};
        element.entry.units.clear();
        try {
            if (entry.form == ElementForm::MultiInstance) {
                if (!image) image = fdi.FDIRawStream();
                element.bytes = RecordBytes(entry, *image);
            } else {
                element.bytes = Kestrom::ReadElement(fdi, static_cast<int>(entry.id), static_cast<int>(entry.type));
            }
        } catch (const CCustomException& e) {  // GCOVR_EXCL_START: the directory listed it as read
            auto refused = entry;
            refused.fault = Kestrom::ElementFault{.type = entry.type, .id = entry.id, .message = e.Message()};
            result.unreadable.push_back(std::move(refused));
            continue;
        }  // GCOVR_EXCL_STOP
        result.carried.push_back(std::move(element));
    }
    return result;
}

Finding UnreadableElementFinding(const ElementEntry& entry) {
    std::int64_t offset = entry.fault && entry.fault->headerPosition >= 0 ? entry.fault->headerPosition : 0;
    if (offset == 0 && !entry.units.empty()) offset = static_cast<std::int64_t>(entry.units.front().headerPosition);
    return {Kestrom::Severity::Error, offset, "element",
            OtherElementName(entry) + " cannot be read: " + (entry.fault ? entry.fault->message : "it fails look-up")};
}

nlohmann::ordered_json LostElementRecord(const ElementEntry& entry) {
    auto record = FindingToJson(UnreadableElementFinding(entry));
    record["element"] = {{"type", entry.type}, {"id", entry.id}, {"form", FormName(entry.form)}, {"status", "lost"}};
    return record;
}

void RefuseUnreadableElements(const ImageElements& elements, const std::string& label, const DamagePolicy& policy,
                              const Console& console) {
    if (elements.unreadable.empty()) return;
    for (const auto& entry : elements.unreadable)
        console.err << "fdipack: damage: " << label << ": " << FindingLine(UnreadableElementFinding(entry)) << '\n';
    if (policy.ignore) return;
    const auto n = elements.unreadable.size();
    throw CliError(policy.exitCode, "",
                   label + ": " + std::to_string(n) + " element" + (n == 1 ? "" : "s") +
                       " beside the codeplug cannot be read, the first: " +
                       UnreadableElementFinding(elements.unreadable.front()).message + "; " + policy.ignoreHint);
}

void Count(ElementCensus& census, const ElementEntry& entry, bool ofTheCodeplug) {
    if (ofTheCodeplug) {
        ++census.codeplug;
        return;
    }
    ++census.other;
    if (entry.fault) ++census.unreadable;
    ++census.otherByForm[entry.form];
}

ElementCensus CountElements(Kestrom::Analysis::ImageAnalysis& analysis) {
    ElementCensus census;
    for (const auto& entry : analysis.Elements()) Count(census, entry, analysis.IsCodeplugElement(entry));
    return census;
}

std::string CensusText(const ElementCensus& census) {
    std::string text = std::to_string(census.codeplug) + " of the codeplug, " + std::to_string(census.other) + " other";
    std::string forms;
    for (const auto& [form, n] : census.otherByForm)
        forms += (forms.empty() ? "" : ", ") + std::to_string(n) + " " + FormName(form);
    if (census.unreadable > 0) forms += ", " + std::to_string(census.unreadable) + " unreadable";
    return forms.empty() ? text : text + " (" + forms + ")";
}

nlohmann::ordered_json CensusJson(const ElementCensus& census) {
    nlohmann::ordered_json byForm = nlohmann::ordered_json::object();
    for (const auto form : kForms)
        byForm[FormName(form)] = census.otherByForm.contains(form) ? census.otherByForm.at(form) : 0;
    return {{"codeplug", census.codeplug},
            {"other", census.other},
            {"other_by_form", byForm},
            {"other_unreadable", census.unreadable}};
}

}  // namespace fdipack_cli
