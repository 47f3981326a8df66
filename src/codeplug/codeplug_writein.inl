// CodeplugFDIPack<T>: the write-in, composed on a working copy of the image and
// verified there by reading it back before the image takes it.
#include <climits>
#include <new>
#include <stdexcept>
#include <string>

#include "codeplug/codeplug_fdi_pack.h"
#include "codeplug/codeplug_map.h"
#include "codeplug/readback_check.h"
#include "codeplug/unit_cutting.h"
#include "codeplug/unit_distribution.h"
#include "errors/boundary_guard.h"

namespace Kestrom {

template <class T>
void CodeplugFDIPack<T>::WriteCodeplug(const CodeplugBlockList& cpBlocks, std::uint64_t codeplugSize) {
    RunGuarded([&] {
        Core& fdi = Bound();
        const ByteOrder byteOrder = fdi.FDIByteOrder();
        auto codeplugUnites =
            FlatCodeplugUnitList<T>(ArrangeCodeplugUnitList(BreakdownCodeplugBlock<T>(cpBlocks)), byteOrder);
        const auto distribution = DistributeUnites<T>(codeplugUnites, codeplugSize, fdi.MaxBlocks(), fdi.BlockSize());
        const auto codeplugMap = GenerateCodeplugMapUnit<T>(codeplugUnites, distribution, cpBlocks.size(), byteOrder);

        const auto working = fdi.Clone();
        CodeplugFDIPack composer(*working);
        composer.WriteToFDI(codeplugMap, codeplugUnites, distribution);
        const std::size_t nUnits = codeplugUnites.size();
        CodeplugUnits().swap(codeplugUnites);  // not needed for the read-back
        composer.VerifyReadBack(cpBlocks, nUnits, fdi);
        fdi.CopyImageFrom(*working);
    });
}

template <class T>
void CodeplugFDIPack<T>::WriteToFDI(const ByteVector& codeplugMapInfoData, const CodeplugUnits& codeplugUnites,
                                    UnitDistribution distributeInfo) {
    if (distributeInfo.empty()) throw std::invalid_argument("distributeInfo: no flash blocks");
    ++distributeInfo[0];  // the map is placed in flash block 0, ahead of its units
    InsertElement(0, codeplugMapInfoData, 0);
    std::int32_t placed = 1;
    std::size_t b = 0;
    int id = 1;
    for (const auto& unit : codeplugUnites) {
        while (b < distributeInfo.size() && placed >= distributeInfo[b]) {
            placed = 0;
            ++b;
        }
        if (b == distributeInfo.size()) break;  // not reached: the counts cover every unit
        InsertElement(b, unit, id++);
        ++placed;
    }
}

template <class T>
void CodeplugFDIPack<T>::InsertElement(std::size_t blockIndex, const ByteVector& element, int id) {
    const std::string what = id == 0 ? std::string("the codeplug map") : "codeplug unit " + std::to_string(id);
    const std::string where = " in flash block " + std::to_string(blockIndex);
    if (element.size() > static_cast<std::size_t>(INT_MAX))
        throw FDIException(FDIErrorCodes::FlashFull, what + " is too long to be stored" + where);
    const FDIErrorCodes code = Bound().InsertElementOnCertainBlock(
        static_cast<int>(blockIndex), element.data(), static_cast<int>(element.size()), 0, id);
    if (code == FDIErrorCodes::FlashFull)
        throw FDIException(code, what + " finds no room" + where +
                                     " (the block is full or is not a data block in use)");
    if (code != FDIErrorCodes::None) throw FDIException(code, what + " could not be stored" + where);
}

// Reads the composed codeplug back with the read-out itself and raises
// CodeplugFailure, saying why, unless it equals what was written. Allocation
// failures pass unchanged; any other failure of the read-out means it would not
// read back.
template <class T>
void CodeplugFDIPack<T>::VerifyReadBack(const CodeplugBlockList& cpBlocks, std::size_t nUnits, const Core& original) {
    CodeplugBlockList readBack;
    std::string readOutFailure;
    try {
        readBack = ReadCodeplug();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const FDIException& e) {
        if (e.ErrorCode() == FDIErrorCodes::OutOfRam) throw;
        readOutFailure = e.what();
    } catch (const std::exception& e) {
        readOutFailure = e.what();
    }
    const auto mismatch = FindFirstMismatch<T>(cpBlocks, readBack);
    if (!mismatch && readOutFailure.empty()) return;

    // Element ids 0 (the map) to nUnits are the write's; one the image held already
    // is stored twice now, and look-up rejects it.
    std::optional<std::uint64_t> clashingElementId;
    for (const std::uint64_t id : original.FindAllUsedIds(0))
        if (id <= nUnits && (!clashingElementId || id < *clashingElementId)) clashingElementId = id;
    throw FDIException(FDIErrorCodes::CodeplugFailure,
                       DescribeReadBackFailure<T>(cpBlocks, clashingElementId, mismatch, readOutFailure));
}

}  // namespace Kestrom
