// Benchmarks of the library's whole job on fixed workloads, each figure to be
// read against a fresh copy of the image (allocate, copy, free) measured in the
// same run: any operation that hands out new bytes of that size pays as much.
// bench/ratios.py turns the JSON output into the table of ratios.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include <fdipack/fdipack.h>

#include "workloads.h"

using namespace Kestrom;

namespace {

struct Format {
    const char* name;
    FDIVersion version;
};
constexpr Format kFormats[] = {{"v2", FDIVersion::V2x}, {"v5", FDIVersion::V5x}};
constexpr auto kOrder = ByteOrder::LittleEndian;

ByteVector WrittenImage(const fdipack_bench::Workload& w, FDIVersion version) {
    const auto fdi = FDIEntity::CreateFDI(w.blocks, w.blockSize, 32, kOrder, version);
    CodeplugFDIFactory::CreateCodeplugFDIPack(fdi.get())->WriteCodeplug(w.codeplug, w.codeplugBytes);
    return fdi->FDIRawStream();
}

void SetBytes(benchmark::State& state, std::uint64_t imageBytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * imageBytes));
    state.counters["image_bytes"] = static_cast<double>(imageBytes);
}

void BM_FreshCopy(benchmark::State& state, fdipack_bench::Workload w, FDIVersion version) {
    const auto image = WrittenImage(w, version);
    for (auto _ : state) {
        auto copy = std::make_unique_for_overwrite<std::uint8_t[]>(image.size());
        std::memcpy(copy.get(), image.data(), image.size());
        benchmark::DoNotOptimize(copy.get());
        benchmark::ClobberMemory();
    }
    SetBytes(state, image.size());
}

void BM_Memset(benchmark::State& state, fdipack_bench::Workload w, FDIVersion version) {
    const auto size = w.blocks * w.blockSize;
    auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    (void)version;
    for (auto _ : state) {
        std::memset(buffer.get(), 0xFF, size);
        benchmark::DoNotOptimize(buffer.get());
        benchmark::ClobberMemory();
    }
    SetBytes(state, size);
}

void BM_Open(benchmark::State& state, fdipack_bench::Workload w, FDIVersion version) {
    const auto image = WrittenImage(w, version);
    for (auto _ : state) {
        auto fdi = FDIEntity::CreateFDI(image, version, kOrder);
        benchmark::DoNotOptimize(fdi.get());
    }
    SetBytes(state, image.size());
}

void BM_ReadOut(benchmark::State& state, fdipack_bench::Workload w, FDIVersion version) {
    const auto image = WrittenImage(w, version);
    const auto fdi = FDIEntity::CreateFDI(image, version, kOrder);
    for (auto _ : state) {
        const auto pack = CodeplugFDIFactory::CreateCodeplugFDIPack(fdi.get());
        auto blocks = pack->GetCodeplugBlockDataSet();
        benchmark::DoNotOptimize(blocks.data());
        if (blocks.empty()) state.SkipWithError("the codeplug did not read back");
    }
    SetBytes(state, image.size());
}

void BM_WriteIn(benchmark::State& state, fdipack_bench::Workload w, FDIVersion version) {
    for (auto _ : state) {
        auto fdi = FDIEntity::CreateFDI(w.blocks, w.blockSize, 32, kOrder, version);
        CodeplugFDIFactory::CreateCodeplugFDIPack(fdi.get())->WriteCodeplug(w.codeplug, w.codeplugBytes);
        benchmark::DoNotOptimize(fdi.get());
    }
    SetBytes(state, w.blocks * w.blockSize);
}

void BM_RawStream(benchmark::State& state, fdipack_bench::Workload w, FDIVersion version) {
    const auto fdi = FDIEntity::CreateFDI(WrittenImage(w, version), version, kOrder);
    for (auto _ : state) {
        auto raw = fdi->FDIRawStream();
        benchmark::DoNotOptimize(raw.data());
    }
    SetBytes(state, w.blocks * w.blockSize);
}

void RegisterAll() {
    using Fn = void (*)(benchmark::State&, fdipack_bench::Workload, FDIVersion);
    struct Op {
        const char* name;
        Fn fn;
    };
    const Op ops[] = {{"fresh_copy", BM_FreshCopy}, {"memset_ff", BM_Memset}, {"open", BM_Open},
                      {"read_out", BM_ReadOut},     {"write_in", BM_WriteIn}, {"raw_stream", BM_RawStream}};
    const fdipack_bench::Workload workloads[] = {
        fdipack_bench::Small(),    fdipack_bench::Medium(),   fdipack_bench::Large(1),
        fdipack_bench::Large(2),   fdipack_bench::Large(4)};
    for (const auto& w : workloads) {
        for (const auto& format : kFormats) {
            for (const auto& op : ops) {
                const std::string name = std::string(op.name) + "/" + w.name + "/" + format.name;
                benchmark::RegisterBenchmark(name.c_str(), op.fn, w, format.version)
                    ->Unit(benchmark::kMicrosecond)
                    ->MinTime(0.2);
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
