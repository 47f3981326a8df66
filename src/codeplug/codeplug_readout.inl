// CodeplugFDIPack<T>: the read-out, and the binding to the image.
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "codeplug/codeplug_blocks.h"
#include "codeplug/codeplug_fdi_pack.h"
#include "codeplug/codeplug_map.h"
#include "errors/boundary_guard.h"

namespace Kestrom {

template <class T>
typename CodeplugFDIPack<T>::Core& CodeplugFDIPack<T>::Bound() const {
    if (m_pFdi == nullptr) throw std::logic_error("the codeplug packer has been released");
    if (m_pFdi->Flash().IsReleased()) throw std::logic_error("the image of the codeplug packer has been released");
    return *m_pFdi;
}

template <class T>
CodeplugBlockList CodeplugFDIPack<T>::GetCodeplugBlockDataSet() {
    return RunGuarded([&] { return ReadCodeplug(); });
}

template <class T>
CodeplugBlockList CodeplugFDIPack<T>::ReadCodeplug() {
    return JoinCodeplugBlocks(LocateCodeplug().blocks);
}

// One walk of the unit directory serves every look-up of the read-out: nothing
// writes into the image until it returns. The units' bytes are taken where they
// lie in the image, so that the read-out copies them once, into the blocks they
// belong to.
template <class T>
typename CodeplugFDIPack<T>::CodeplugInImage CodeplugFDIPack<T>::LocateCodeplug() {
    Core& fdi = Bound();
    const ByteOrder byteOrder = fdi.FDIByteOrder();
    const ElementIndex index = fdi.Walk().IndexElements(0);
    return LocateCodeplug(ParseCodeplugMapUnit<T>(GetCodeplugMapUnit(&index), byteOrder), index);
}

template <class T>
typename CodeplugFDIPack<T>::CodeplugInImage CodeplugFDIPack<T>::LocateCodeplug(const ParsedCodeplugMap<T>& map,
                                                                                 const ElementIndex& index) {
    Core& fdi = Bound();
    RaiseIfReadOutFails(map.fault);
    CodeplugInImage found;
    if (!map.Parsed()) return found;
    ExtractCodeplugUnits(map.sizes, found.units, &index);
    std::vector<std::span<const std::uint8_t>> units;
    units.reserve(found.units.size());
    for (const auto& unit : found.units) units.push_back(unit.Bytes());
    found.blocks = LocateCodeplugBlocks<T>(units, map.records, map.sizes, fdi.FDIByteOrder());
    return found;
}

template <class T>
CodeplugBlockList CodeplugFDIPack<T>::GetCodeplugBlockDataSet(const ParsedCodeplugMap<T>& map, const ElementIndex& index) {
    return RunGuarded([&] { return JoinCodeplugBlocks(LocateCodeplug(map, index).blocks); });
}

template <class T>
std::optional<ByteVector> CodeplugFDIPack<T>::GetCodeplugMapUnit(const ElementIndex* index) {
    return Bound().FetchElementData(0, 0, index);
}

template <class T>
void CodeplugFDIPack<T>::ExtractCodeplugUnits(const CodeplugUnitSizes& cpUnitSizes,
                                              std::vector<ElementBytes>& codeplugUnitDatas,
                                              const ElementIndex* index) {
    Core& fdi = Bound();
    codeplugUnitDatas.clear();
    if (cpUnitSizes.size() < 2)
        throw FDIException(FDIErrorCodes::CodeplugFailure, "the codeplug map lists no codeplug unit");
    try {
        codeplugUnitDatas.reserve(cpUnitSizes.size() - 1);
    } catch (const std::bad_alloc&) {
        throw FDIException(FDIErrorCodes::OutOfRam,
                           "no memory for the list of " + std::to_string(cpUnitSizes.size() - 1) + " codeplug units");
    }
    const auto& image = fdi.Flash();
    using Image = std::remove_cvref_t<decltype(image)>;
    const bool indexed = index != nullptr && index->Describes(image.ImageStamp(), 0);
    std::optional<IndexInIdOrder> inOrder;
    if (indexed) inOrder.emplace(*index);
    for (std::size_t k = 1; k < cpUnitSizes.size(); ++k) {
        // A unit the chain holds once, as a single instance, is what its
        // look-up gives and what reading it hands out: its data in place.
        // Any other unit goes through the look-up.
        if (inOrder) {
            const auto positions = inOrder->PositionsOf(static_cast<std::int64_t>(k));
            const auto header = positions.size() == 1 ? image.UnitHeaderAt(positions[0]) : std::nullopt;
            if (header && header->GetAttribute() == Image::UnitHeader::AttrSingleInstance() && header->GetDataSize() != 0) {
                const auto bytes = BytesAt(std::span<const std::uint8_t>(image.Bytes()),
                                           fdi.Walk().DataLocationOf(positions[0], *header),
                                           image.UnitBytes(header->GetDataSize()));
                if (bytes) {
                    codeplugUnitDatas.push_back(ElementBytes::ViewOf(*bytes));
                    continue;
                }
            }
        }
        auto unit = fdi.Reader().ReadElement(static_cast<int>(k), 0, index);
        if (!unit)
            throw std::invalid_argument("codeplugUnitDatas: codeplug unit " + std::to_string(k) +
                                        ", listed by the map, cannot be read");
        codeplugUnitDatas.push_back(std::move(*unit));
    }
}

}  // namespace Kestrom
