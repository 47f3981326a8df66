// The codeplug written and read out by fdipack beside the same blocks written
// and read as files of littlefs on a block device in memory, in one program.
// Built only when littlefs's sources are given (-DFDIPACK_LITTLEFS_DIR=...).
//
// fdipack: WriteCodeplug into a blank image made beforehand; the read-out
// (CreateCodeplugFDIPack and GetCodeplugBlockDataSet) of an opened image.
// littlefs: each block a file of its own, created, written and closed, in a
// file system formatted and mounted beforehand; the read-out lists the root
// folder and reads every file into a block of its own.
//
// Each figure is the median time of one operation over at least 0.2 s of
// runs; the set-up of each run is outside the clock. littlefs runs with reads
// and programs of 1, 16, 64 and 256 bytes, and each of its figures is the
// fastest of those, the size given beside it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fdipack/fdipack.h>

#include "lfs.h"
#include "workloads.h"

using namespace Kestrom;

namespace {

constexpr lfs_size_t kBlockSize = 65536;

// A block device in memory: reads and programs are copies, an erase fills
// the block with 0xFF.
struct RamDevice {
    std::vector<std::uint8_t> bytes;
};

int DeviceRead(const lfs_config* c, lfs_block_t block, lfs_off_t off, void* buffer, lfs_size_t size) {
    const auto* device = static_cast<const RamDevice*>(c->context);
    std::memcpy(buffer, device->bytes.data() + std::size_t{block} * c->block_size + off, size);
    return 0;
}

int DeviceProg(const lfs_config* c, lfs_block_t block, lfs_off_t off, const void* buffer, lfs_size_t size) {
    auto* device = static_cast<RamDevice*>(c->context);
    std::memcpy(device->bytes.data() + std::size_t{block} * c->block_size + off, buffer, size);
    return 0;
}

int DeviceErase(const lfs_config* c, lfs_block_t block) {
    auto* device = static_cast<RamDevice*>(c->context);
    std::memset(device->bytes.data() + std::size_t{block} * c->block_size, 0xFF, c->block_size);
    return 0;
}

int DeviceSync(const lfs_config*) { return 0; }

// 64 KiB blocks, metadata_max 4096 and caches of 256 bytes; otherwise what
// runs fastest in memory: a lookahead that covers every block, no wear
// levelling, and reads and programs of `ioSize` bytes (which of the sizes
// tried is fastest depends on the operation and the files).
struct LittleFs {
    RamDevice device;
    lfs_config config{};
    lfs_t fs{};

    LittleFs(lfs_size_t blocks, lfs_size_t ioSize) {
        device.bytes.assign(std::size_t{blocks} * kBlockSize, 0xFF);
        config.context = &device;
        config.read = DeviceRead;
        config.prog = DeviceProg;
        config.erase = DeviceErase;
        config.sync = DeviceSync;
        config.read_size = ioSize;
        config.prog_size = ioSize;
        config.block_size = kBlockSize;
        config.block_count = blocks;
        config.block_cycles = -1;
        config.cache_size = 256;
        config.lookahead_size = std::max<lfs_size_t>(8, (blocks + 63) / 64 * 8);
        config.metadata_max = 4096;
        Check(lfs_format(&fs, &config), "format");
        Check(lfs_mount(&fs, &config), "mount");
    }
    ~LittleFs() { lfs_unmount(&fs); }
    LittleFs(const LittleFs&) = delete;
    LittleFs& operator=(const LittleFs&) = delete;

    static void Check(int result, const char* what) {
        if (result >= 0) return;
        std::fprintf(stderr, "littlefs: %s failed: %d\n", what, result);
        std::exit(1);
    }
};

// The block's place, then its id: a codeplug may hold two blocks of one id
// (large does), and the folder lists names in order.
std::string FileName(std::size_t index, std::uint16_t id) {
    char name[32];
    std::snprintf(name, sizeof name, "%04zu-%04X", index, static_cast<unsigned>(id));
    return name;
}

// Room for every block as a file of whole blocks, twice over, and the image's size again.
lfs_size_t DeviceBlocks(const fdipack_bench::Workload& w) {
    std::uint64_t blocks = 0;
    for (const auto& [id, bytes] : w.codeplug) blocks += (bytes.size() + kBlockSize - 1) / kBlockSize;
    return static_cast<lfs_size_t>(2 * blocks + w.blocks * w.blockSize / kBlockSize + 16);
}

void WriteFiles(LittleFs& lfs, const CodeplugBlockList& codeplug) {
    for (std::size_t i = 0; i < codeplug.size(); ++i) {
        const auto& [id, bytes] = codeplug[i];
        lfs_file_t file;
        LittleFs::Check(lfs_file_open(&lfs.fs, &file, FileName(i, id).c_str(), LFS_O_WRONLY | LFS_O_CREAT | LFS_O_EXCL),
                        "open to write");
        LittleFs::Check(lfs_file_write(&lfs.fs, &file, bytes.data(), static_cast<lfs_size_t>(bytes.size())), "write");
        LittleFs::Check(lfs_file_close(&lfs.fs, &file), "close");
    }
}

CodeplugBlockList ReadFiles(LittleFs& lfs) {
    CodeplugBlockList blocks;
    lfs_dir_t dir;
    LittleFs::Check(lfs_dir_open(&lfs.fs, &dir, "/"), "open the folder");
    lfs_info info;
    while (lfs_dir_read(&lfs.fs, &dir, &info) > 0) {
        if (info.type != LFS_TYPE_REG) continue;
        lfs_file_t file;
        LittleFs::Check(lfs_file_open(&lfs.fs, &file, info.name, LFS_O_RDONLY), "open to read");
        ByteVector bytes(info.size);
        LittleFs::Check(lfs_file_read(&lfs.fs, &file, bytes.data(), info.size), "read");
        LittleFs::Check(lfs_file_close(&lfs.fs, &file), "close");
        blocks.emplace_back(static_cast<std::uint16_t>(std::strtoul(info.name + 5, nullptr, 16)), std::move(bytes));
    }
    lfs_dir_close(&lfs.fs, &dir);
    return blocks;
}

// The median seconds of `run(state)` over at least 0.2 s and 5 runs, each
// after `setUp()`, whose result it is given.
template <typename SetUp, typename Run>
double Median(SetUp setUp, Run run) {
    std::vector<double> times;
    double total = 0;
    while (total < 0.2 || times.size() < 5) {
        auto state = setUp();
        const auto start = std::chrono::steady_clock::now();
        run(state);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        times.push_back(took.count());
        total += took.count();
    }
    std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2), times.end());
    return times[times.size() / 2];
}

std::string Shown(double seconds) {
    char text[32];
    if (seconds < 1e-3) std::snprintf(text, sizeof text, "%.0f us", seconds * 1e6);
    else std::snprintf(text, sizeof text, "%.2f ms", seconds * 1e3);
    return text;
}

// 64 x 64 KiB, 400 blocks of 1.5 to 6 KB.
fdipack_bench::Workload Small400() {
    return fdipack_bench::Make("400-small", 64, 65536, fdipack_bench::MakeCodeplug(400, 6, [](std::mt19937& r, std::size_t) {
                                   return std::size_t{1500} + r() % 4501;
                               }));
}

void Compare(const fdipack_bench::Workload& w) {
    constexpr auto kVersion = FDIVersion::V5x;
    constexpr auto kOrder = ByteOrder::LittleEndian;
    const auto blank = [&] { return FDIEntity::CreateFDI(w.blocks, w.blockSize, 32, kOrder, kVersion); };
    const double fdipackWrite = Median(blank, [&](std::unique_ptr<IFDI>& fdi) {
        CodeplugFDIFactory::CreateCodeplugFDIPack(fdi.get())->WriteCodeplug(w.codeplug, w.codeplugBytes);
    });
    auto written = blank();
    CodeplugFDIFactory::CreateCodeplugFDIPack(written.get())->WriteCodeplug(w.codeplug, w.codeplugBytes);
    const auto opened = FDIEntity::CreateFDI(written->FDIRawStream(), kVersion, kOrder);
    const double fdipackRead = Median([] { return 0; }, [&](int) {
        const auto blocks = CodeplugFDIFactory::CreateCodeplugFDIPack(opened.get())->GetCodeplugBlockDataSet();
        if (blocks.size() != w.codeplug.size()) std::exit(1);
    });

    const auto blocks = DeviceBlocks(w);
    struct Best {
        double seconds = 1e30;
        lfs_size_t ioSize = 0;
        void Take(double time, lfs_size_t size) {
            if (time < seconds) *this = {time, size};
        }
    } lfsWrite, lfsRead;
    for (const lfs_size_t ioSize : {1u, 16u, 64u, 256u}) {
        lfsWrite.Take(Median([&] { return std::make_unique<LittleFs>(blocks, ioSize); },
                             [&](std::unique_ptr<LittleFs>& lfs) { WriteFiles(*lfs, w.codeplug); }),
                      ioSize);
        LittleFs holding(blocks, ioSize);
        WriteFiles(holding, w.codeplug);
        lfsRead.Take(Median([] { return 0; }, [&](int) {
                         if (ReadFiles(holding).size() != w.codeplug.size()) std::exit(1);
                     }),
                     ioSize);
    }
    std::printf("| %s | %zu | %.2f MB | %s | %s (%u) | %.1fx | %s | %s (%u) | %.1fx |\n", w.name.c_str(),
                w.codeplug.size(), static_cast<double>(w.codeplugBytes) / 1e6, Shown(fdipackWrite).c_str(),
                Shown(lfsWrite.seconds).c_str(), static_cast<unsigned>(lfsWrite.ioSize), lfsWrite.seconds / fdipackWrite,
                Shown(fdipackRead).c_str(), Shown(lfsRead.seconds).c_str(), static_cast<unsigned>(lfsRead.ioSize),
                lfsRead.seconds / fdipackRead);
    std::fflush(stdout);
}

}  // namespace

int main() {
    std::printf("| workload | blocks | codeplug | fdipack write | littlefs write (io size) | littlefs / fdipack "
                "| fdipack read | littlefs read (io size) | littlefs / fdipack |\n|---|---|---|---|---|---|---|---|---|\n");
    Compare(fdipack_bench::Small());
    Compare(Small400());
    Compare(fdipack_bench::Medium());
    for (const int quarters : {1, 2, 4}) Compare(fdipack_bench::Large(quarters));
    return 0;
}
