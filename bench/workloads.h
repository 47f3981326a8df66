// The benchmark workloads: codeplugs of fixed shape, generated from a fixed
// seed, and the image geometry each is written into.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <fdipack/fdipack.h>

namespace fdipack_bench {

struct Workload {
    std::string name;
    std::uint64_t blocks;
    std::uint64_t blockSize;
    Kestrom::CodeplugBlockList codeplug;
    std::uint64_t codeplugBytes;
    bool crafted = false;  // header lists without an end, no codeplug (crafted_image.h)
    // Elements of other types the image holds beside the codeplug, written first.
    std::vector<Kestrom::ElementToWrite> others;
};

// A two-letter block id: RT first, the rest in order from "AA".
inline std::uint16_t BlockId(std::size_t index) {
    if (index == 0) return 0x5452;
    const auto n = index - 1;
    const auto first = static_cast<std::uint16_t>('A' + (n / 26) % 26);
    const auto second = static_cast<std::uint16_t>('A' + n % 26);
    return static_cast<std::uint16_t>(first | (second << 8));
}

template <class SizeOf>
Kestrom::CodeplugBlockList MakeCodeplug(std::size_t count, std::uint32_t seed, SizeOf sizeOf) {
    std::mt19937 random(seed);
    Kestrom::CodeplugBlockList codeplug;
    for (std::size_t i = 0; i < count; ++i) {
        Kestrom::ByteVector bytes(sizeOf(random, i));
        for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
        codeplug.emplace_back(BlockId(i), std::move(bytes));
    }
    return codeplug;
}

inline std::uint64_t TotalBytes(const Kestrom::CodeplugBlockList& codeplug) {
    std::uint64_t total = 0;
    for (const auto& [id, bytes] : codeplug) total += bytes.size();
    return total;
}

inline Workload Make(std::string name, std::uint64_t blocks, std::uint64_t blockSize,
                     Kestrom::CodeplugBlockList codeplug) {
    const auto bytes = TotalBytes(codeplug);
    return {std::move(name), blocks, blockSize, std::move(codeplug), bytes, false, {}};
}

// 8 x 64 KiB image, 40 blocks, about 200 KB.
inline Workload Small() {
    return Make("small", 8, 65536, MakeCodeplug(40, 1, [](std::mt19937& r, std::size_t) {
                    return std::size_t{3000} + r() % 7000;
                }));
}

// 32 x 64 KiB image, 400 blocks from 10 B to 4 KiB with a few of 20-60 KiB, about 1.2 MB.
inline Workload Medium() {
    return Make("medium", 32, 65536, MakeCodeplug(400, 2, [](std::mt19937& r, std::size_t i) {
                    if (i % 40 == 7) return std::size_t{20480} + r() % 40960;
                    return std::size_t{10} + r() % 4086;
                }));
}

// 256 x 128 KiB image (32 MiB), about 12 MB in 500 blocks of 2-44 KiB; `quarters`
// quarters of it for the scaling rows (the image shrinks with it).
inline Workload Large(int quarters = 4) {
    const std::size_t count = 500 * static_cast<std::size_t>(quarters) / 4;
    const std::uint64_t blocks = 256 * static_cast<std::uint64_t>(quarters) / 4;
    return Make(quarters == 4 ? std::string("large") : "large-" + std::to_string(quarters) + "q", blocks, 131072,
                MakeCodeplug(count, 3, [](std::mt19937& r, std::size_t) {
                    return std::size_t{2048} + r() % 43008;
                }));
}

// The medium codeplug beside 1,000 elements of types 1 to 15 (single-instance,
// 64 to 320 bytes, about 190 KB in all) in a 40-block image: what a radio keeps
// beside its codeplug.
inline Workload MediumBeside() {
    auto w = Medium();
    w.name = "medium-beside";
    w.blocks = 40;
    std::mt19937 random(5);
    for (std::uint32_t k = 0; k < 1000; ++k) {
        Kestrom::ElementToWrite element;
        element.type = 1 + k % 15;
        element.id = k / 15;
        element.bytes.resize(64 + random() % 257);
        for (auto& b : element.bytes) b = static_cast<std::uint8_t>(random());
        w.others.push_back(std::move(element));
    }
    return w;
}

// `blocks` blocks of 64 KiB, or of 128 KiB from 256 blocks on, as the large image.
inline Workload Crafted(std::uint64_t blocks) {
    Workload w{"crafted-" + std::to_string(blocks) + "b", blocks, blocks >= 256 ? 131072u : 65536u, {}, 0, true, {}};
    return w;
}

}  // namespace fdipack_bench
