// CodeplugFDIPack<T>: the read-out, and the binding to the image.
#include <stdexcept>
#include <string>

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
    CodeplugMapRecords<T> cpBlockMaps;
    CodeplugUnitSizes cpUnitSizes;
    CodeplugInImage found;
    if (!ParseCodeplugImage<T>(GetCodeplugMapUnit(&index), cpBlockMaps, cpUnitSizes, byteOrder)) return found;
    ExtractCodeplugUnits(cpUnitSizes, found.units, &index);
    std::vector<std::span<const std::uint8_t>> units;
    units.reserve(found.units.size());
    for (const auto& unit : found.units) units.push_back(unit.Bytes());
    found.blocks = LocateCodeplugBlocks<T>(units, cpBlockMaps, cpUnitSizes, byteOrder);
    return found;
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
    for (std::size_t k = 1; k < cpUnitSizes.size(); ++k) {
        auto unit = fdi.Reader().ReadElement(static_cast<int>(k), 0, index);
        if (!unit)
            throw std::invalid_argument("codeplugUnitDatas: codeplug unit " + std::to_string(k) +
                                        ", listed by the map, cannot be read");
        codeplugUnitDatas.push_back(std::move(*unit));
    }
}

}  // namespace Kestrom
