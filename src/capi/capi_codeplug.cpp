// Reading a codeplug out of an image and writing one in.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <fdipack/fdipack.h>

#include "capi/capi_error.h"
#include "capi/capi_image.h"
#include "codeplug/codeplug_fdi_pack.h"
#include "core/image_geometry.h"

// Owns the blocks read from an image. The pointers handed out by fdipack_codeplug_block and
// fdipack_codeplug_blocks lead into this list, so they hold only until fdipack_codeplug_free.
struct fdipack_codeplug {
    Kestrom::CodeplugBlockList blocks;
};

using namespace fdipack_capi;

namespace {

// The factory gets a bare pointer to the image, so the image must outlive the packer; both callers
// use the packer within a single statement. A missing packer throws std::logic_error, which
// reaches the caller as FDIPACK_ERROR_FAILURE.
std::unique_ptr<Kestrom::ICodeplugFDIPack> PackerOf(Kestrom::IFDI& fdi) {
    auto pack = Kestrom::CodeplugFDIFactory::CreateCodeplugFDIPack(&fdi);
    if (!pack) throw std::logic_error("the library made no codeplug packer for the image");
    return pack;
}

// Each block takes one codeplug unit at the least, and the units are
// numbered by 16-bit element ids from 1.
constexpr std::size_t kMostCodeplugBlocks = 65535;

// Refuses, before anything is allocated or any block's bytes are reached, a
// list no image can hold: an empty one (it would write only a map, which the
// next write of a codeplug then clashes with), more blocks than units can be
// numbered, and more bytes than an image has.
void RequireWritableBlocks(const fdipack_block* blocks, size_t count) {
    if (count == 0)
        throw InterfaceError(FDIPACK_ERROR_INVALID_ARGUMENT,
                             "count: 0 blocks; a codeplug holds at least its RT block, and an empty one would write "
                             "only a map, which the next codeplug written into the image clashes with");
    if (count > kMostCodeplugBlocks)
        throw InterfaceError(FDIPACK_ERROR_INVALID_ARGUMENT,
                             "count: " + std::to_string(count) + " blocks, more than the " +
                                 std::to_string(kMostCodeplugBlocks) +
                                 " codeplug units an image can number (each block takes one at the least)");
    RequireArgument(blocks, "blocks");
    std::uint64_t total = 0;  // below 2^47: each size is checked first
    for (size_t i = 0; i < count; ++i) {
        const auto& block = blocks[i];
        const std::string name = "blocks[" + std::to_string(i) + "]";
        if (block.data == nullptr && block.size != 0)
            throw InterfaceError(FDIPACK_ERROR_INVALID_ARGUMENT,
                                 name + ": no data for " + std::to_string(block.size) + " bytes");
        if (block.size >= Kestrom::kMaxImageBytes)
            throw InterfaceError(FDIPACK_ERROR_INVALID_ARGUMENT,
                                 name + ": " + std::to_string(block.size) +
                                     " bytes, more than an image holds (images are smaller than 2 GiB)");
        total += block.size;
        if (total >= Kestrom::kMaxImageBytes)
            throw InterfaceError(FDIPACK_ERROR_INVALID_ARGUMENT,
                                 "blocks: " + std::to_string(total) + " bytes in blocks 0 to " + std::to_string(i) +
                                     ", more than an image holds (images are smaller than 2 GiB)");
    }
}

// Fills a view of the block and copies no bytes. It does not check the index: callers must have
// done so.
fdipack_block BlockAt(const fdipack_codeplug& codeplug, size_t index) {
    const auto& [id, bytes] = codeplug.blocks[index];
    return {id, bytes.data(), bytes.size()};
}

}  // namespace

extern "C" {

// The output is set to NULL once the arguments have passed, so a read that fails later leaves no
// stale pointer behind.
int32_t fdipack_codeplug_read(fdipack_image* image, fdipack_codeplug** codeplug, fdipack_error** error) {
    return Guarded(error, [&] {
        auto& fdi = FdiOf(image);
        RequireArgument(codeplug, "codeplug");
        *codeplug = nullptr;
        // The unique_ptr frees the new handle if reading throws; ownership passes to the caller
        // only with the release at the end.
        auto result = std::make_unique<fdipack_codeplug>();
        result->blocks = PackerOf(fdi)->GetCodeplugBlockDataSet();
        *codeplug = result.release();
    });
}

size_t fdipack_codeplug_count(const fdipack_codeplug* codeplug) { return codeplug ? codeplug->blocks.size() : 0; }

// Valid indexes run from 0 to count - 1: with 3 blocks, 2 is the last and 3 is refused. A refused
// call leaves *block untouched.
int32_t fdipack_codeplug_block(const fdipack_codeplug* codeplug, size_t index, fdipack_block* block,
                               fdipack_error** error) {
    return Guarded(error, [&] {
        RequireArgument(codeplug, "codeplug");
        RequireArgument(block, "block");
        if (index >= codeplug->blocks.size())
            throw InterfaceError(FDIPACK_ERROR_INVALID_ARGUMENT, "index: " + std::to_string(index) +
                                                                     " of a codeplug of " +
                                                                     std::to_string(codeplug->blocks.size()) +
                                                                     " blocks");
        *block = BlockAt(*codeplug, index);
    });
}

// Fills the first `count` entries, which may be fewer than the codeplug has. Asking for more is
// refused before anything is written, and a count of 0 allows a NULL array.
int32_t fdipack_codeplug_blocks(const fdipack_codeplug* codeplug, fdipack_block* blocks, size_t count,
                                fdipack_error** error) {
    return Guarded(error, [&] {
        RequireArgument(codeplug, "codeplug");
        if (count > codeplug->blocks.size())
            throw InterfaceError(FDIPACK_ERROR_INVALID_ARGUMENT, "count: " + std::to_string(count) +
                                                                     " blocks of a codeplug of " +
                                                                     std::to_string(codeplug->blocks.size()));
        if (count != 0) RequireArgument(blocks, "blocks");
        for (size_t i = 0; i < count; ++i) blocks[i] = BlockAt(*codeplug, i);
    });
}

void fdipack_codeplug_free(fdipack_codeplug* codeplug) { delete codeplug; }

int32_t fdipack_codeplug_write(fdipack_image* image, const fdipack_block* blocks, size_t count,
                               uint64_t codeplug_size, fdipack_error** error) {
    return Guarded(error, [&] {
        auto& fdi = FdiOf(image);
        RequireWritableBlocks(blocks, count);
        // The write-in reads the caller's bytes where they are.
        std::vector<Kestrom::CodeplugBlockView> views;
        views.reserve(count);
        for (size_t i = 0; i < count; ++i)
            views.emplace_back(blocks[i].id, std::span<const std::uint8_t>(blocks[i].data, blocks[i].size));
        Kestrom::WriteCodeplugBlocks(*PackerOf(fdi), views, codeplug_size);
    });
}

int32_t fdipack_codeplug_read_joined(const fdipack_image* image, uint8_t* buffer, size_t capacity,
                                     fdipack_joined_block* blocks, size_t block_capacity, size_t* size,
                                     size_t* count, fdipack_error** error) {
    return Guarded(error, [&] {
        auto& fdi = FdiOf(image);
        Kestrom::WithLocatedCodeplug(*PackerOf(fdi), [&](const Kestrom::LocatedCodeplugBlocks& located) {
            std::size_t total = 0;  // below 2 GiB: the pieces are views of the image
            for (const auto& block : located.blocks) total += block.size;
            const std::size_t n = located.blocks.size();
            if (size != nullptr) *size = total;
            if (count != nullptr) *count = n;
            if (capacity < total || block_capacity < n)
                throw InterfaceError(FDIPACK_ERROR_BUFFER_TOO_SMALL,
                                     "buffer: " + std::to_string(capacity) + " bytes and room for " +
                                         std::to_string(block_capacity) + " blocks, for a codeplug of " +
                                         std::to_string(total) + " bytes in " + std::to_string(n) + " blocks");
            if (total != 0) RequireArgument(buffer, "buffer");
            if (n != 0) RequireArgument(blocks, "blocks");
            std::size_t offset = 0;
            for (std::size_t i = 0; i < n; ++i) {
                const auto& block = located.blocks[i];
                blocks[i] = {block.id, {0, 0, 0}, offset, block.size};
                for (const auto piece : located.PiecesOf(block)) {
                    if (piece.empty()) continue;  // an empty view may have no address
                    std::memcpy(buffer + offset, piece.data(), piece.size());
                    offset += piece.size();
                }
            }
        });
    });
}

}  // extern "C"
