// The workloads of verify and salvage on images crafted against them, each at
// three sizes so that the time per doubling shows whether they stay linear:
//   slots-valid-<n>m: every header slot of every block holds a valid unit
//     header of type 0 whose ids repeat every 4096 slots, the header lists
//     ending at the block headers: every element fails its look-up, for
//     a reason verify reports, and every one is a candidate codeplug unit;
//   units-invalid-<n>m: a codeplug of 8 units per 128 KiB flash block whose
//     unit headers, the map's aside, are all marked invalid: the map lists
//     every unit and none can be read.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <fdipack/fdipack.h>
#include <fdipack/salvage.h>

#include "analysis/header_slots.h"
#include "analysis/verify_checks.h"
#include "analysis/visit_core.h"
#include "codeplug/codeplug_types.h"
#include "crafted_image.h"
#include "workloads.h"

namespace fdipack_bench {

struct VerifyWorkload {
    std::string name;
    bool unitsInvalid;  // else slots-valid
    std::uint64_t blocks;
    std::uint64_t blockSize;
};

inline std::vector<VerifyWorkload> VerifyWorkloads() {
    std::vector<VerifyWorkload> all;
    for (const std::uint64_t mib : {1, 2, 4}) all.push_back({"slots-valid-" + std::to_string(mib) + "m", false, 16 * mib, 65536});
    for (const std::uint64_t mib : {64, 128, 256})
        all.push_back({"units-invalid-" + std::to_string(mib) + "m", true, 8 * mib, 131072});
    return all;
}

template <class T>
void InvalidateCodeplugUnitHeaders(Kestrom::FDICore<T>& core) {
    const auto order = core.FDIByteOrder();
    for (const auto& slot : Kestrom::Analysis::AllHeaderSlots(core))
        if (slot.status == Kestrom::Analysis::SlotStatus::Valid && slot.type == 0 && slot.id != 0)
            core.Flash().WritableUnitHeaderAt(slot.pos)->SetStatus(T::UNIT_STATUS_INVALID, order);
}

inline Kestrom::ByteVector VerifyImageOf(const VerifyWorkload& w, Kestrom::FDIVersion version) {
    auto fdi = Kestrom::FDIEntity::CreateFDI(w.blocks, w.blockSize, 32, Kestrom::ByteOrder::LittleEndian, version);
    if (w.unitsInvalid) {
        // One codeplug block of 8 pieces per flash block: the map's list of
        // sizes, 2 bytes a unit, still fits beside block 0's share.
        const auto codeplug = MakeCodeplug(static_cast<std::size_t>(w.blocks - 1), 9, [](auto&, std::size_t) {
            return std::size_t{8 * Kestrom::kCodeplugPieceBytes};
        });
        Kestrom::CodeplugFDIFactory::CreateCodeplugFDIPack(fdi.get())->WriteCodeplug(codeplug, TotalBytes(codeplug));
        Kestrom::Analysis::VisitCore(*fdi, [](auto& core) { InvalidateCodeplugUnitHeaders(core); });
    } else {
        Kestrom::Analysis::VisitCore(*fdi, [](auto& core) { FillEveryHeaderSlot(core, 0, 4096, false); });
    }
    return fdi->FDIRawStream();
}

inline void BM_VerifyCrafted(benchmark::State& state, const VerifyWorkload& w, Kestrom::FDIVersion version) {
    const auto fdi = Kestrom::FDIEntity::CreateFDI(VerifyImageOf(w, version), version, Kestrom::ByteOrder::LittleEndian);
    for (auto _ : state) {
        auto findings = Kestrom::Analysis::VerifyImage(*fdi);
        benchmark::DoNotOptimize(&findings);
    }
    state.counters["image_bytes"] = static_cast<double>(w.blocks * w.blockSize);
}

inline void BM_SalvageCrafted(benchmark::State& state, const VerifyWorkload& w, Kestrom::FDIVersion version) {
    const auto fdi = Kestrom::FDIEntity::CreateFDI(VerifyImageOf(w, version), version, Kestrom::ByteOrder::LittleEndian);
    for (auto _ : state) {
        auto salvage = Kestrom::SalvageCodeplug(*fdi);
        benchmark::DoNotOptimize(&salvage);
    }
    state.counters["image_bytes"] = static_cast<double>(w.blocks * w.blockSize);
}

// verify/<workload>/<v2|v5> and salvage/<workload>/<v2|v5>.
inline void RegisterVerifyWorkloads() {
    static const auto workloads = VerifyWorkloads();
    for (const auto& w : workloads) {
        for (const auto& [format, version] : {std::pair<const char*, Kestrom::FDIVersion>{"v2", Kestrom::FDIVersion::V2x},
                                         std::pair<const char*, Kestrom::FDIVersion>{"v5", Kestrom::FDIVersion::V5x}}) {
            using Bench = void (*)(benchmark::State&, const VerifyWorkload&, Kestrom::FDIVersion);
            for (const auto& [op, fn] : {std::pair<const char*, Bench>{"verify", BM_VerifyCrafted},
                                         std::pair<const char*, Bench>{"salvage", BM_SalvageCrafted}}) {
                const std::string name = std::string(op) + "/" + w.name + "/" + format;
                benchmark::RegisterBenchmark(name.c_str(), [&w, fn = fn, version = version](benchmark::State& state) {
                    fn(state, w, version);
                })->Unit(benchmark::kMicrosecond)->MinTime(0.2);
            }
        }
    }
}

}  // namespace fdipack_bench
