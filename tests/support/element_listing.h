// What a rebuild of an image must reproduce of its elements, and what an
// unpack keeps of each to write it back: shared by the round-trip test and
// the element_roundtrip fuzz harness.
#pragma once

#include <cstdint>
#include <vector>

#include <fdipack/fdipack.h>

namespace fdipack_test {

// One element as the directory lists it, without where its units lie, and its bytes.
struct ListedElement {
    std::uint32_t type, id;
    Kestrom::ElementForm form;
    std::uint64_t size, instances, instanceSize, current, recordSize;
    std::vector<std::uint64_t> fragments;  // every sequence table's, in order
    Kestrom::ByteVector bytes;
    bool operator==(const ListedElement&) const = default;
};

// Every element of the image; `onFault` is called for one that does not look up.
template <class OnFault>
std::vector<ListedElement> ListingOf(Kestrom::IFDI& image, OnFault&& onFault) {
    std::vector<ListedElement> listed;
    for (const auto& e : Kestrom::ListElements(image)) {
        if (e.fault) {
            onFault(e);
            continue;
        }
        std::vector<std::uint64_t> fragments;
        for (const auto& table : e.fragmentSizeBytes) fragments.insert(fragments.end(), table.begin(), table.end());
        listed.push_back({e.type, e.id, e.form, e.sizeBytes, e.instanceCount, e.instanceSizeBytes, e.currentInstance,
                          e.recordSizeBytes, fragments,
                          Kestrom::ReadElement(image, static_cast<int>(e.id), static_cast<int>(e.type))});
    }
    return listed;
}

// What an unpack keeps of a listed element, to write it back: a single-instance
// unit's bytes, a multi-instance unit's whole data, a fragmented element's fragments.
inline Kestrom::ElementToWrite RewriteOf(Kestrom::IFDI& image, const Kestrom::ElementEntry& entry) {
    using Kestrom::ElementForm;
    Kestrom::ElementToWrite element{entry.type, entry.id, entry.form, {}, {}};
    const auto bytes = Kestrom::ReadElement(image, static_cast<int>(entry.id), static_cast<int>(entry.type));
    if (entry.form == ElementForm::SingleInstance) element.bytes = bytes;
    if (entry.form == ElementForm::MultiInstance) {
        const auto raw = image.FDIRawStream();
        const auto at = static_cast<std::ptrdiff_t>(entry.units.at(0).dataPosition);
        element.bytes.assign(raw.begin() + at, raw.begin() + at + static_cast<std::ptrdiff_t>(entry.recordSizeBytes));
    }
    std::size_t at = 0;
    for (const auto& table : entry.fragmentSizeBytes)
        for (const auto size : table) {
            element.fragments.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                           bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
            at += size;
        }
    return element;
}

}  // namespace fdipack_test
