// Benchmarks of the library's whole job on fixed workloads, each figure to be
// read against a fresh copy of the image (allocate, copy, free) measured in the
// same run: any operation that hands out new bytes of that size pays as much.
// bench/ratios.py turns the JSON output into the table of ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fdipack/fdipack.h>

#include "analysis/verify_checks.h"
#include "crafted_image.h"
#include "verify_workloads.h"
#include "workloads.h"

using namespace Kestrom;
using Korvane::Common::Communication::Brakwell::CCustomException;

namespace {

// Times opening, reading out, writing and serialising images over a grid of workloads and two
// formats. RegisterAll fills the shared vector behind Workloads(), and Register turns each pairing
// of an operation with a format into a named benchmark that keeps a reference into that vector.
// The benchmark functions get their starting image from ImageOf or Blank and finish with SetBytes,
// so rates are all expressed against the size of the image. With --write-images=DIR, main runs no
// benchmark and saves images from the same ImageOf instead.
struct Format {
    // Last part of the benchmark name, and of the file name that WriteImages builds.
    const char* name;
    FDIVersion version;
};
constexpr Format kFormats[] = {{"v2", FDIVersion::V2x}, {"v5", FDIVersion::V5x}};
constexpr auto kOrder = ByteOrder::LittleEndian;

// A blank image, holding the workload's other elements when it has them.
std::unique_ptr<IFDI> Blank(const fdipack_bench::Workload& w, FDIVersion version) {
    auto fdi = FDIEntity::CreateFDI(w.blocks, w.blockSize, 32, kOrder, version);
    for (const auto& element : w.others) WriteElement(*fdi, element);
    return fdi;
}

// The workload's image: its codeplug written into a blank image, or, for a
// crafted workload, header lists that never end.
ByteVector ImageOf(const fdipack_bench::Workload& w, FDIVersion version) {
    // This owner has to outlive the raw pointer handed to the factory below; the bytes are taken
    // out before it goes.
    const auto fdi = Blank(w, version);
    if (w.crafted) {
        fdipack_bench::FillEveryHeaderSlot(*fdi);
    } else {
        CodeplugFDIFactory::CreateCodeplugFDIPack(fdi.get())->WriteCodeplug(w.codeplug, w.codeplugBytes);
    }
    return fdi->FDIRawStream();
}

// Call it after the timing loop, when iterations() holds the full count: 10 iterations on an image
// of 524288 bytes give 5242880 bytes processed. The counter is a plain value, not a rate, so it
// shows the size of one image.
void SetBytes(benchmark::State& state, std::uint64_t imageBytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * imageBytes));
    state.counters["image_bytes"] = static_cast<double>(imageBytes);
}

void BM_FreshCopy(benchmark::State& state, const fdipack_bench::Workload& w, FDIVersion version) {
    const auto image = ImageOf(w, version);
    for (auto _ : state) {
        // Left uninitialised, so the image's bytes are written once, by the memcpy, and no zero
        // fill is timed. The buffer is freed at the end of each iteration, which puts the release
        // into the figure too.
        auto copy = std::make_unique_for_overwrite<std::uint8_t[]>(image.size());
        std::memcpy(copy.get(), image.data(), image.size());
        benchmark::DoNotOptimize(copy.get());
        // Makes the compiler treat the copied bytes as read, so that it cannot drop the memcpy.
        benchmark::ClobberMemory();
    }
    SetBytes(state, image.size());
}

// A pure fill, with the buffer allocated once outside the loop; unlike the fresh copy, it pays for
// no allocation per iteration. The version goes unused and is there to fit the Bench signature.
void BM_Memset(benchmark::State& state, const fdipack_bench::Workload& w, FDIVersion) {
    const auto size = w.blocks * w.blockSize;
    auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    for (auto _ : state) {
        std::memset(buffer.get(), 0xFF, size);
        benchmark::DoNotOptimize(buffer.get());
        benchmark::ClobberMemory();
    }
    SetBytes(state, size);
}

void BM_Open(benchmark::State& state, const fdipack_bench::Workload& w, FDIVersion version) {
    const auto image = ImageOf(w, version);
    for (auto _ : state) {
        // The object is destroyed at the end of the iteration, so the figure covers opening and
        // releasing.
        auto fdi = FDIEntity::CreateFDI(image, version, kOrder);
        benchmark::DoNotOptimize(fdi.get());
    }
    SetBytes(state, image.size());
}

// A crafted image holds no codeplug: its read-out fails, after every look-up it needs.
void BM_ReadOut(benchmark::State& state, const fdipack_bench::Workload& w, FDIVersion version) {
    const auto image = ImageOf(w, version);
    const auto fdi = FDIEntity::CreateFDI(image, version, kOrder);
    for (auto _ : state) {
        // Made anew each time, so nothing a pack may keep carries over to the next iteration; the
        // opened image itself is shared by all of them.
        const auto pack = CodeplugFDIFactory::CreateCodeplugFDIPack(fdi.get());
        try {
            auto blocks = pack->GetCodeplugBlockDataSet();
            benchmark::DoNotOptimize(blocks.data());
            // Returning nothing counts as an error for every workload, crafted ones included: the
            // failure expected of those is an exception.
            if (blocks.empty()) state.SkipWithError("the codeplug did not read back");
        } catch (const CCustomException&) {
            if (!w.crafted) state.SkipWithError("the codeplug did not read back");
        }
    }
    SetBytes(state, image.size());
}

// A blank image made, and the codeplug written in, verification included.
void BM_WriteIn(benchmark::State& state, const fdipack_bench::Workload& w, FDIVersion version) {
    for (auto _ : state) {
        // Each iteration needs its own blank image, since writing changes it.
        auto fdi = Blank(w, version);
        CodeplugFDIFactory::CreateCodeplugFDIPack(fdi.get())->WriteCodeplug(w.codeplug, w.codeplugBytes);
        benchmark::DoNotOptimize(fdi.get());
    }
    SetBytes(state, w.blocks * w.blockSize);
}

// WriteCodeplug alone: the blank image is made, and released, outside the timing.
void BM_WriteOnly(benchmark::State& state, const fdipack_bench::Workload& w, FDIVersion version) {
    for (auto _ : state) {
        state.PauseTiming();
        auto fdi = Blank(w, version);
        const auto pack = CodeplugFDIFactory::CreateCodeplugFDIPack(fdi.get());
        state.ResumeTiming();
        pack->WriteCodeplug(w.codeplug, w.codeplugBytes);
        benchmark::DoNotOptimize(fdi.get());
        state.PauseTiming();
        fdi.reset();
        // The timer must be running again when control returns to the loop, which stops it after
        // the last iteration.
        state.ResumeTiming();
    }
    SetBytes(state, w.blocks * w.blockSize);
}

// verify's checks of the whole image: on a crafted image every header slot is
// valid and every element fails its look-up, each of which says why.
void BM_Verify(benchmark::State& state, const fdipack_bench::Workload& w, FDIVersion version) {
    const auto fdi = FDIEntity::CreateFDI(ImageOf(w, version), version, kOrder);
    for (auto _ : state) {
        auto findings = Analysis::VerifyImage(*fdi);
        benchmark::DoNotOptimize(&findings);
    }
    SetBytes(state, w.blocks * w.blockSize);
}

void BM_RawStream(benchmark::State& state, const fdipack_bench::Workload& w, FDIVersion version) {
    // The image is serialised and opened again first, so the loop measures an image that came from
    // bytes, not one just written.
    const auto fdi = FDIEntity::CreateFDI(ImageOf(w, version), version, kOrder);
    for (auto _ : state) {
        auto raw = fdi->FDIRawStream();
        benchmark::DoNotOptimize(raw.data());
    }
    SetBytes(state, w.blocks * w.blockSize);
}

using Bench = void (*)(benchmark::State&, const fdipack_bench::Workload&, FDIVersion);
struct Op {
    const char* name;
    Bench fn;
};

// The workloads live as long as the run; each benchmark refers to its own.
std::vector<fdipack_bench::Workload>& Workloads() {
    static std::vector<fdipack_bench::Workload> workloads;
    return workloads;
}

// Names take the form operation/workload/format, such as read_out/small/v5. The workload must be
// an element of Workloads(), because the registered lambda refers to it long after this call
// returns.
void Register(const fdipack_bench::Workload& w, std::initializer_list<Op> ops) {
    for (const auto& format : kFormats) {
        for (const auto& op : ops) {
            const std::string name = std::string(op.name) + "/" + w.name + "/" + format.name;
            // The function and version are copied because the list of operations is a temporary of
            // the caller, gone before any benchmark runs; only the workload is held by reference.
            benchmark::RegisterBenchmark(name.c_str(), [&w, fn = op.fn, version = format.version](
                                                           benchmark::State& state) { fn(state, w, version); })
                ->Unit(benchmark::kMicrosecond)
                ->MinTime(0.2);
        }
    }
}

void RegisterAll() {
    auto& workloads = Workloads();
    workloads = {fdipack_bench::Small(), fdipack_bench::Medium(), fdipack_bench::MediumBeside(),
                 fdipack_bench::Large(1), fdipack_bench::Large(2), fdipack_bench::Large(4)};
    for (const int blocks : {8, 16, 32, 64, 256}) workloads.push_back(fdipack_bench::Crafted(blocks));
    for (const auto& w : workloads) {
        if (w.crafted)
            Register(w, {{"fresh_copy", BM_FreshCopy}, {"open", BM_Open}, {"read_out", BM_ReadOut}, {"verify", BM_Verify}});
        else if (!w.others.empty())
            Register(w, {{"fresh_copy", BM_FreshCopy}, {"open", BM_Open}, {"read_out", BM_ReadOut},
                         {"write_only", BM_WriteOnly}});
        else
            Register(w, {{"fresh_copy", BM_FreshCopy}, {"memset_ff", BM_Memset}, {"open", BM_Open},
                         {"read_out", BM_ReadOut}, {"write_in", BM_WriteIn}, {"write_only", BM_WriteOnly},
                         {"raw_stream", BM_RawStream}});
    }
    fdipack_bench::RegisterVerifyWorkloads();
}

}  // namespace

// --write-images=DIR: writes the images of the sound workloads as
// DIR/<workload>-<v2|v5>.img (little-endian), for bench/python_bench.py, and
// those of crafted-256b, for measuring the command-line tool (docs/PERFORMANCE.md).
int WriteImages(const std::string& dir) {
    for (const auto& w : {fdipack_bench::Small(), fdipack_bench::Medium(), fdipack_bench::Large(),
                          fdipack_bench::Crafted(256)}) {
        for (const auto& format : kFormats) {
            const auto image = ImageOf(w, format.version);
            const auto path = dir + "/" + w.name + "-" + format.name + ".img";
            std::FILE* file = std::fopen(path.c_str(), "wb");
            const bool written = file != nullptr && std::fwrite(image.data(), 1, image.size(), file) == image.size();
            if (file != nullptr && std::fclose(file) != 0) return 1;
            if (!written) {
                std::fprintf(stderr, "fdipack_bench: cannot write %s\n", path.c_str());
                return 1;
            }
        }
    }
    return 0;
}

int main(int argc, char** argv) {
    const std::string writeImages = "--write-images=";
    // Taken only as the sole argument; next to others it falls through to the benchmark library,
    // which does not know it.
    if (argc == 2 && std::string(argv[1]).starts_with(writeImages))
        return WriteImages(std::string(argv[1]).substr(writeImages.size()));
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it recognises from argv, so whatever is left is a mistake
    // and ends the run with 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
