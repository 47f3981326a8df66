// An image given by the bytes at the two ends of each 64 KiB piece: header
// lists grow from a block's first byte and unit data and the block header
// from its last, so the bytes between are mostly erased. An input of a few
// kilobytes then stands for an image of 128 or 256 KiB, which libFuzzer
// mutates and copies far faster than the image itself.
//
// The bytes after the selector are cut into one chunk for each piece, as
// long as the bytes allow and at most 64 KiB; the first half of a chunk is
// the start of its piece, the second half its end, and every other byte of
// the image is 0xFF.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace fdipack_fuzz {

inline constexpr std::size_t kPieceSize = 65536;
inline constexpr std::size_t kMaxPieces = 4;

// Fills `image` (reused from run to run, so that a run allocates nothing) with
// the image of `pieces` pieces that `ends` describes.
inline void ExpandImageEnds(std::span<const std::uint8_t> ends, std::size_t pieces, std::vector<std::uint8_t>& image) {
    image.assign(pieces * kPieceSize, 0xFF);
    const std::size_t chunk = std::min(ends.size() / pieces, kPieceSize);
    const std::size_t head = chunk / 2;
    const std::size_t tail = chunk - head;
    for (std::size_t k = 0; k < pieces; ++k) {
        const auto from = ends.subspan(k * chunk, chunk);
        const auto piece = image.begin() + static_cast<std::ptrdiff_t>(k * kPieceSize);
        std::copy(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(head), piece);
        std::copy(from.end() - static_cast<std::ptrdiff_t>(tail), from.end(),
                  piece + static_cast<std::ptrdiff_t>(kPieceSize - tail));
    }
}

// The shortest ends that expand to `image` (at worst each piece whole);
// nothing unless the image is 1 to kMaxPieces whole pieces.
inline std::optional<std::vector<std::uint8_t>> ImageEndsOf(std::span<const std::uint8_t> image) {
    if (image.empty() || image.size() % kPieceSize != 0 || image.size() / kPieceSize > kMaxPieces) return std::nullopt;
    const std::size_t pieces = image.size() / kPieceSize;
    // The length each half needs: up to the last byte that is not erased.
    std::size_t half = 0;
    for (std::size_t k = 0; k < pieces; ++k) {
        const auto piece = image.subspan(k * kPieceSize, kPieceSize);
        const auto first = piece.first(kPieceSize / 2);
        const auto last = piece.last(kPieceSize / 2);
        const auto headEnd = std::find_if(first.rbegin(), first.rend(), [](std::uint8_t b) { return b != 0xFF; });
        const auto tailStart = std::find_if(last.begin(), last.end(), [](std::uint8_t b) { return b != 0xFF; });
        half = std::max(half, static_cast<std::size_t>(first.rend() - headEnd));
        half = std::max(half, static_cast<std::size_t>(last.end() - tailStart));
    }
    std::vector<std::uint8_t> ends;
    for (std::size_t k = 0; k < pieces; ++k) {
        const auto piece = image.subspan(k * kPieceSize, kPieceSize);
        ends.insert(ends.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(half));
        ends.insert(ends.end(), piece.end() - static_cast<std::ptrdiff_t>(half), piece.end());
    }
    return ends;
}

}  // namespace fdipack_fuzz
