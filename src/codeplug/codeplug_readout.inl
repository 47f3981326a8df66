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
    if (m_pFdi->IsReleased()) throw std::logic_error("the image of the codeplug packer has been released");
    return *m_pFdi;
}

template <class T>
CodeplugBlockList CodeplugFDIPack<T>::GetCodeplugBlockDataSet() {
    return RunGuarded([&] { return ReadCodeplug(); });
}

template <class T>
CodeplugBlockList CodeplugFDIPack<T>::ReadCodeplug() {
    const ByteOrder byteOrder = Bound().FDIByteOrder();
    CodeplugMapRecords<T> cpBlockMaps;
    CodeplugUnitSizes cpUnitSizes;
    if (!ParseCodeplugImage<T>(GetCodeplugMapUnit(), cpBlockMaps, cpUnitSizes, byteOrder)) return {};
    std::vector<ByteVector> codeplugUnitDatas;
    ExtractCodeplugUnits(cpUnitSizes, codeplugUnitDatas);
    return BuildCodeplugBlockData<T>(codeplugUnitDatas, cpBlockMaps, cpUnitSizes, byteOrder);
}

template <class T>
std::optional<ByteVector> CodeplugFDIPack<T>::GetCodeplugMapUnit() {
    return Bound().FetchElementData(0, 0);
}

template <class T>
void CodeplugFDIPack<T>::ExtractCodeplugUnits(const CodeplugUnitSizes& cpUnitSizes,
                                              std::vector<ByteVector>& codeplugUnitDatas) {
    Core& fdi = Bound();
    codeplugUnitDatas.clear();
    if (cpUnitSizes.size() < 2)
        throw FDIException(FDIErrorCodes::CodeplugFailure, "the codeplug map lists no codeplug unit");
    try {
        codeplugUnitDatas.reserve(cpUnitSizes.size() - 1);
    } catch (const std::bad_alloc&) {
        throw FDIException(FDIErrorCodes::OutOfRam);
    }
    // Each fetched vector is owned already; it is kept as the unit's copy.
    for (std::size_t k = 1; k < cpUnitSizes.size(); ++k) {
        auto unit = fdi.FetchElementData(static_cast<int>(k), 0);
        if (!unit)
            throw std::invalid_argument("codeplugUnitDatas: codeplug unit " + std::to_string(k) +
                                        ", listed by the map, cannot be read");
        codeplugUnitDatas.push_back(std::move(*unit));
    }
}

}  // namespace Kestrom
