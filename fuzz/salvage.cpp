// Fuzz harness: a codeplug drawn from the input (salvage_plan.h) is written
// into a blank image, bytes of the written image are changed as the input
// says, and the damaged image, if it still opens, is salvaged. The salvage
// must raise nothing and leave the image as it was; after a single change it
// must also keep the three promises of the oracle (tests/support/salvage_oracle.h).
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <fdipack/fdipack.h>

#include "harness_format.h"
#include "salvage_plan.h"
#include "support/salvage_oracle.h"

using namespace Kestrom;
using Korvane::Common::Communication::Brakwell::CCustomException;

namespace {

// The image position the damage plan names in the written image.
template <class T>
std::int64_t DamagedPosition(const fdipack_fuzz::DamagePlan& damage, const ByteVector& image, ByteOrder order,
                             std::int64_t units) {
    const fdipack_test::CodeplugLayout<T> layout(image, order, units);
    const auto pick = [&](std::int64_t count) { return static_cast<std::int64_t>(damage.which % count); };
    const auto within = [&](fdipack_test::ImageRange range) {
        return range.start + static_cast<std::int64_t>(damage.offset % static_cast<std::uint64_t>(range.end - range.start));
    };
    const auto blocks = static_cast<std::int64_t>(image.size()) / layout.blockSize;
    constexpr std::int64_t h = fdipack_test::CodeplugLayout<T>::Core::kUnitHeaderSize;
    switch (damage.target) {
        case fdipack_fuzz::DamageTarget::BlockHeader: {
            const std::int64_t end = (pick(blocks) + 1) * layout.blockSize;
            return within({end - 16, end});
        }
        case fdipack_fuzz::DamageTarget::UnitHeader: {
            const std::int64_t slot = layout.slots[static_cast<std::size_t>(pick(units + 1))];
            return within({slot, slot + 2 * h});  // the header or the slot after it
        }
        case fdipack_fuzz::DamageTarget::Map: return within(layout.data[0]);
        case fdipack_fuzz::DamageTarget::Unit: return within(layout.data[static_cast<std::size_t>(1 + pick(units))]);
        default: return within({0, static_cast<std::int64_t>(image.size())});
    }
}

template <class T>
void SalvageAndCheck(const fdipack_fuzz::SalvagePlan& plan, const CodeplugBlockList& blocks, const ByteVector& image,
                     const IFDI& undamaged) {
    const ByteOrder order = undamaged.FDIByteOrder();
    const auto written = fdipack_test::LocateWrittenCodeplug<T>(image, order, blocks);
    const std::int64_t units = static_cast<std::int64_t>(written.blocks.back().firstUnit + written.blocks.back().unitCount - 1);
    ByteVector damaged = image;
    const auto change = [&](const fdipack_fuzz::DamagePlan& damage) {
        const std::int64_t pos = DamagedPosition<T>(damage, image, order, units);
        auto& byte = damaged[static_cast<std::size_t>(pos)];
        byte = damage.flip ? static_cast<std::uint8_t>(byte ^ (1u << (damage.value % 8))) : damage.value;
        return pos;
    };
    const std::int64_t pos = change(plan.damage);
    for (const auto& damage : plan.more) change(damage);

    std::unique_ptr<IFDI> fdi;
    try {
        fdi = FDIEntity::CreateFDI(damaged, T::kVersion, order);
    } catch (const CCustomException&) {
        return;  // no longer an image
    }
    const auto result = SalvageCodeplug(*fdi);  // raising anything here is a finding
    if (fdi->FDIRawStream() != damaged) std::abort();
    // Several changes can add up to anything, even a unit with new data and a
    // checksum to match. A change that makes the image open with other blocks
    // or granules moves every block header and unit: nothing is left untouched
    // as the image reads.
    if (!plan.more.empty()) return;
    if (fdi->BlockSize() != undamaged.BlockSize() || fdi->UnitGranularity() != undamaged.UnitGranularity()) return;
    const std::int64_t changed[] = {pos};
    const auto violation = fdipack_test::SalvageViolation(written, result, changed);
    if (!violation.empty()) {
        std::fprintf(stderr, "byte %lld changed: %s\n", static_cast<long long>(pos), violation.c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    fdipack_fuzz::FdpReader reader(input);
    fdipack_fuzz::SalvagePlan plan;
    Describe(reader, plan);

    const auto format = fdipack_fuzz::FormatOf(plan.format);
    const auto blocks = plan.Blocks();
    const auto fdi = FDIEntity::CreateFDI(plan.blocks, 65536, plan.Granularity(), format.byteOrder, format.version);
    try {
        CodeplugFDIFactory::CreateCodeplugFDIPack(fdi.get())->WriteCodeplug(blocks, plan.codeplugSize);
    } catch (const CCustomException&) {
        return 0;  // a codeplug the geometry cannot take
    }
    const auto image = fdi->FDIRawStream();
    // Granularity 128 is detected again only where the units leave room for it.
    const auto undamaged = FDIEntity::CreateFDI(image, format.version, format.byteOrder);
    if (undamaged->UnitGranularity() != static_cast<std::int32_t>(plan.Granularity())) return 0;
    if (format.version == FDIVersion::V2x)
        SalvageAndCheck<FDI_TYPE_V2>(plan, blocks, image, *undamaged);
    else
        SalvageAndCheck<FDI_TYPE_V5>(plan, blocks, image, *undamaged);
    return 0;
}
