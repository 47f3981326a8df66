#include "core/element_fault.h"

#include "core/hex_text.h"

namespace Kestrom {

std::string ElementName(std::uint64_t id, std::uint64_t type) {
    return "element " + HexText(id, 4) + " type " + std::to_string(type);
}

const char* ElementFormName(ElementForm form) noexcept {
    switch (form) {
        case ElementForm::SingleInstance: return "single-instance";
        case ElementForm::MultiInstance: return "multi-instance";
        case ElementForm::Fragmented: return "fragmented";
    }
    return "unknown";
}

namespace {

std::string At(std::int64_t position) { return HexText(static_cast<std::uint64_t>(position), 8); }
std::string N(std::int64_t value) { return std::to_string(value); }

// The unit a form's top level is stored in.
const char* TopUnitName(std::int64_t form) {
    switch (static_cast<ElementForm>(form)) {
        case ElementForm::SingleInstance: return "single-instance";
        case ElementForm::MultiInstance: return "multi-instance";
        case ElementForm::Fragmented: return "group-table";
    }
    return "unknown";
}

const char* InstanceStateName(std::int64_t state) {
    switch (state) {
        case 0: return "invalid";
        case 1: return "valid";
        case 2: return "empty";
        default: return "none of the four states";
    }
}

std::string Words(const ElementFault& f) {
    using Kind = ElementFault::Kind;
    const std::string record = "its multi-instance record (unit header at " + At(f.headerPosition) + ")";
    switch (f.kind) {
        case Kind::None: return "it looks up";
        case Kind::NotFound: return "no valid unit header has its id and type";
        case Kind::FirstOfTypeDamaged:
            return "the first valid unit header of type " + N(f.type) + " (at " + At(f.headerPosition) +
                   ") fails the location checks, and the search for any element of the type stops there";
        case Kind::HeaderDamaged: return "its unit header at " + At(f.headerPosition) + " fails the location checks";
        case Kind::FormsMixed:
            return "its " + std::string(f.value == static_cast<std::int64_t>(ElementForm::Fragmented) ? "table or fragment"
                                                                                                   : TopUnitName(f.value)) +
                   " unit at " + At(f.headerPosition) + " stands beside units of another form";
        case Kind::StoredTwice:
            return "it is stored more than once (valid " + std::string(TopUnitName(f.value)) + " units at " +
                   At(f.otherPosition) + " and " + At(f.headerPosition) + ")";
        case Kind::Reclaiming:
            return "instance " + N(f.entry) + " of " + record + " is being written (allocating)";
        case Kind::InstanceSize:
            return record + " has instances of " + N(f.value) + " bytes, more than the " + N(f.expected) +
                   " a granule takes";
        case Kind::InstanceCount:
            return record + " has " + N(f.value) + " instances, " +
                   (f.value < f.expected ? "fewer than " + N(f.expected) : "more than the " + N(f.expected) + " that fit");
        case Kind::RecordPastGranule:
            return record + " takes " + N(f.value) + " bytes, more than its first granule of " + N(f.expected);
        case Kind::InstanceStatus:
            return "instance " + N(f.entry) + " of " + record + " reads " + InstanceStateName(f.value) +
                   ", out of the order the look-up takes (invalid ones, one valid, then empty ones)";
        case Kind::NoCurrentInstance: return record + " has no valid instance";
        case Kind::InstancePastImage:
            return "the valid instance of " + record + " ends at " + N(f.value) + ", past the image's " +
                   N(f.expected) + " bytes";
        case Kind::SequenceTableSize:
            return "its sequence table at " + At(f.headerPosition) + " is " + N(f.value) + " granules, not 1";
        case Kind::TooManySequenceTables:
            return "it has more than " + N(f.expected) + " sequence tables (the one at " + At(f.headerPosition) +
                   " is one too many)";
        case Kind::TooManyFragments:
            return "it has more than " + N(f.expected) + " data fragments (the one at " + At(f.headerPosition) +
                   " is one too many)";
        case Kind::NoTopLevel: return "it has no valid top-level unit, only table or fragment units";
        case Kind::GroupEntryCount:
            return "its group table at " + At(f.headerPosition) + " has " + N(f.value) + " entries, but it has " +
                   N(f.expected) + " sequence tables";
        case Kind::GroupEntryInvalid:
            return "entry " + N(f.entry) + " of its group table at " + At(f.headerPosition) + " is not valid";
        case Kind::GroupEntryUnmatched:
            return "entry " + N(f.entry) + " of its group table at " + At(f.headerPosition) + " names logical block " +
                   N(f.logicalBlock) + " instance " + N(f.instance) + ", which " + N(f.value) +
                   " of its sequence tables match, not 1";
        case Kind::SequenceEntryInvalid:
            return "entry " + N(f.entry) + " of its sequence table at " + At(f.headerPosition) + " is not valid";
        case Kind::FragmentUnmatched:
            return "entry " + N(f.entry) + " of its sequence table at " + At(f.headerPosition) +
                   " names logical block " + N(f.logicalBlock) + " instance " + N(f.instance) + " of table " +
                   N(f.table) + ", which " + N(f.value) + " of its data fragments match, not 1";
        case Kind::FragmentSize:
            return "its data fragment at " + At(f.headerPosition) + " is " + N(f.value) + " granules, but entry " +
                   N(f.entry) + " of its sequence table at " + At(f.otherPosition) + " says " + N(f.expected);
        case Kind::ElementPastImage:
            return "its data fragments hold " + N(f.value) + " bytes, more than the image's " + N(f.expected);
        case Kind::TableUnnamed:
            return "its sequence table at " + At(f.headerPosition) + " is named by " + N(f.value) +
                   " group entries, not 1";
        case Kind::StrayFragments:
            return "it has " + N(f.value) + " data fragments, but its sequence tables name " + N(f.expected);
    }
    return "it fails look-up";
}

}  // namespace

std::string DescribeElementFault(const ElementFault& fault) {
    std::string text = Words(fault);
    if (fault.faults > 1) text += " (the first of " + N(fault.faults) + " faults)";
    return text;
}

}  // namespace Kestrom
