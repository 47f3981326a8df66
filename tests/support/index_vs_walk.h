// The element index against the walk it replaces, on one image: the chain of
// positions, and for every id in it (and ids in no header) the look-up's
// position, size and reclaim count and the bytes read back; and the codeplug
// read-out against the read-out that walks for every element and copies each
// unit out before joining it. Shared by the differential tests and the
// index_vs_walk fuzz harness.
#pragma once

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fdipack/custom_exception.h>

#include "codeplug/codeplug_blocks.h"
#include "codeplug/codeplug_fdi_pack.h"
#include "codeplug/codeplug_map.h"
#include "core/fdi_core.h"
#include "errors/boundary_guard.h"

namespace fdipack_test {

template <class T>
std::vector<int> WalkedChain(const Kestrom::FDICore<T>& core, int type) {
    std::vector<int> chain;
    for (int p = core.FindFirst(type); p != -1; p = core.FindNext(type, p)) chain.push_back(p);
    return chain;
}

// A description of the first difference, or nothing when the index agrees.
template <class T>
std::optional<std::string> IndexVsWalkMismatch(Kestrom::FDICore<T>& core, int type) {
    const std::string where = "type " + std::to_string(type) + ": ";
    const auto chain = WalkedChain(core, type);
    const auto index = core.IndexElements(type);
    if (index.Size() != chain.size())
        return where + "the index holds " + std::to_string(index.Size()) + " positions, the walk " +
               std::to_string(chain.size());

    std::set<std::int64_t> ids;
    for (const int p : chain) ids.insert(static_cast<std::int64_t>(core.UnitHeaderAt(p)->GetId(core.FDIByteOrder())));
    for (const std::int64_t id : ids) {
        std::vector<int> walked;
        for (const int p : chain)
            if (static_cast<std::int64_t>(core.UnitHeaderAt(p)->GetId(core.FDIByteOrder())) == id) walked.push_back(p);
        const auto indexed = index.PositionsOf(id);
        if (!std::equal(walked.begin(), walked.end(), indexed.begin(), indexed.end()))
            return where + "the positions of id " + std::to_string(id) + " differ";
    }
    // Ids that no header carries, and ids no header can carry.
    for (std::int64_t id = 0; ids.size() < chain.size() + 2 && id <= 0xFFFF; ++id) ids.insert(id);
    ids.insert(-1);
    ids.insert(0x10000);

    for (const std::int64_t id64 : ids) {
        const int id = static_cast<int>(id64);
        const std::string of = where + "id " + std::to_string(id) + ": ";
        int walkSize = -12345, indexSize = -12345, walkReclaim = -7, indexReclaim = -7;
        const int walkTop = core.ValidateElement(id, type, &walkSize, &walkReclaim);
        const int indexTop = core.ValidateElement(id, type, &indexSize, &indexReclaim, &index);
        if (walkTop != indexTop || walkSize != indexSize || walkReclaim != indexReclaim)
            return of + "look-up gives (" + std::to_string(indexTop) + ", " + std::to_string(indexSize) + ", " +
                   std::to_string(indexReclaim) + "), the walk (" + std::to_string(walkTop) + ", " +
                   std::to_string(walkSize) + ", " + std::to_string(walkReclaim) + ")";
        const auto walkBytes = core.FetchElementData(id, type);
        const auto indexBytes = core.ReadElement(id, type, &index);
        const bool same = walkBytes.has_value() == indexBytes.has_value() &&
                          (!walkBytes || std::ranges::equal(*walkBytes, indexBytes->Bytes()));
        if (!same) return of + "the bytes read differ";
    }
    return std::nullopt;
}

// The types worth comparing on an image: every type a valid header carries,
// type 0, and any type.
template <class T>
std::vector<int> TypesToCompare(const Kestrom::FDICore<T>& core) {
    std::vector<int> types{0, Kestrom::FDICore<T>::ANY_OBJECT_TYPE};
    for (int type = 1; type < 16; ++type)
        if (!core.FindAllUsedIds(type).empty()) types.push_back(type);
    return types;
}

template <class T>
std::optional<std::string> IndexVsWalkMismatch(Kestrom::FDICore<T>& core) {
    for (const int type : TypesToCompare(core))
        if (auto mismatch = IndexVsWalkMismatch(core, type)) return mismatch;
    return std::nullopt;
}

// What a read-out gives: the blocks, or the identifier and message it fails with.
struct ReadOutResult {
    Kestrom::CodeplugBlockList blocks;
    std::string failure;
    bool operator==(const ReadOutResult&) const = default;
};

// `read` fails as the library's entry points do, with a CCustomException.
template <class Read>
ReadOutResult ReadOutBy(Read&& read) {
    try {
        return {read(), ""};
    } catch (const Korvane::Common::Communication::Brakwell::CCustomException& e) {
        return {{}, e.ErrorId() + ": " + e.Message()};
    }
}

// The read-out as it stood before the index: each fetch walks the directory,
// each unit is copied out whole and then joined into its block.
template <class T>
ReadOutResult WalkingReadOut(Kestrom::FDICore<typename T::FDI>& core) {
    using namespace Kestrom;
    return ReadOutBy([&] { return RunGuarded([&] {
        const ByteOrder order = core.FDIByteOrder();
        CodeplugMapRecords<T> records;
        CodeplugUnitSizes sizes;
        if (!ParseCodeplugImage<T>(core.FetchElementData(0, 0), records, sizes, order)) return CodeplugBlockList{};
        if (sizes.size() < 2) throw FDIException(FDIErrorCodes::CodeplugFailure, "the codeplug map lists no codeplug unit");
        std::vector<ByteVector> units;
        for (std::size_t k = 1; k < sizes.size(); ++k) {
            auto unit = core.FetchElementData(static_cast<int>(k), 0);
            if (!unit)
                throw std::invalid_argument("codeplugUnitDatas: codeplug unit " + std::to_string(k) +
                                            ", listed by the map, cannot be read");
            units.push_back(std::move(*unit));
        }
        return BuildCodeplugBlockData<T>(units, records, sizes, order);
    }); });
}

// The read-out through the index against the walking one.
template <class T>
std::optional<std::string> ReadOutMismatch(Kestrom::FDICore<typename T::FDI>& core) {
    Kestrom::CodeplugFDIPack<T> pack(core);
    const auto indexed = ReadOutBy([&] { return pack.GetCodeplugBlockDataSet(); });
    const auto walked = WalkingReadOut<T>(core);
    if (indexed == walked) return std::nullopt;
    return "the read-out gives " + (indexed.failure.empty() ? std::to_string(indexed.blocks.size()) + " blocks" : indexed.failure) +
           ", the walking one " + (walked.failure.empty() ? std::to_string(walked.blocks.size()) + " blocks" : walked.failure);
}

}  // namespace fdipack_test
