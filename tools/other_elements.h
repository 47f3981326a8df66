// The elements of an image that are not part of its codeplug: data a radio
// keeps beside it (settings, calibration, records it updates often). unpack
// carries them beside the block files, pack writes them back after the
// codeplug, and diff compares them.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fdipack/elements.h>

#include "analysis/image_analysis.h"
#include "codeplug_damage.h"
#include "findings.h"
#include "opened_image.h"
#include "util/console.h"

namespace fdipack_cli {

using Kestrom::ElementEntry;
using Kestrom::ElementForm;

struct OtherElement {
    // Type, id, form and the form's layout; units and fault are not used.
    ElementEntry entry;
    // What its file holds: for a multi-instance element the unit's whole data
    // (the record, so that pack rewrites it byte for byte), else the bytes the
    // read-back gives (the fragments joined).
    Kestrom::ByteVector bytes;
};

// The bytes of their files together.
std::uint64_t CarriedBytes(const std::vector<OtherElement>& elements);
// {"count": 1, "bytes": 160}: the other elements a command carried.
nlohmann::ordered_json CarriedJson(const std::vector<OtherElement>& elements);
// " and 1 other element (160 B)", or nothing when there are none.
std::string CarriedText(const std::vector<OtherElement>& elements, bool exactBytes);

// "element 0x0100 type 1", as the library names it.
std::string OtherElementName(const ElementEntry& entry);
const char* FormName(ElementForm form);
std::optional<ElementForm> ParseFormName(const std::string& name);

// The codeplug is the map (element 0 of type 0) and the units 1 to N it names;
// without a map that can be parsed, every element of type 0 is taken for the
// codeplug's.
bool IsCodeplugElement(const ElementEntry& entry, std::optional<std::size_t> codeplugUnits);

struct ImageElements {
    std::vector<OtherElement> carried;     // the other elements that read, in order of type and id
    std::vector<ElementEntry> unreadable;  // the other elements the look-up refuses
};

// The bytes of every other element of the image that reads, and those that do not.
ImageElements ReadImageElements(Kestrom::Analysis::ImageAnalysis& analysis);

// What an unreadable element is to a command that takes the rest: a finding
// naming the element and the look-up's fault.
Finding UnreadableElementFinding(const ElementEntry& entry);
// The record a manifest's damage list keeps of it: that finding with
// "element": {"type", "id", "form", "status": "lost"}.
nlohmann::ordered_json LostElementRecord(const ElementEntry& entry);

// Refuses (CliError with the policy's exit code) an image holding other
// elements that cannot be read, unless the policy ignores them; each is
// printed on `console` as damage first.
void RefuseUnreadableElements(const ImageElements& elements, const std::string& label, const DamagePolicy& policy,
                              const Console& console);

// How many elements belong to the codeplug and how many are other, by form:
// "24 of the codeplug, 1 other (1 single-instance)".
struct ElementCensus {
    std::size_t codeplug = 0;
    std::size_t other = 0;
    std::size_t unreadable = 0;  // of the other elements
    std::map<ElementForm, std::size_t> otherByForm;
};
void Count(ElementCensus& census, const ElementEntry& entry, bool ofTheCodeplug);
ElementCensus CountElements(Kestrom::Analysis::ImageAnalysis& analysis);
std::string CensusText(const ElementCensus& census);
nlohmann::ordered_json CensusJson(const ElementCensus& census);

}  // namespace fdipack_cli
