// The salvage read-out through the C interface: the C++ result kept whole
// behind the handle, shown block by block in plain structs.
#include <limits>
#include <string>

#include <fdipack/fdipack.h>

#include "capi/capi_error.h"
#include "capi/capi_image.h"

// Owns everything the salvage found. The byte and reason pointers in the structs filled below lead
// into it, so they hold only until fdipack_salvage_free.
struct fdipack_salvage {
    Kestrom::SalvageResult result;
};

using namespace fdipack_capi;

namespace {

// The C struct has 32 bits for this count. Without the check a larger number would wrap in the
// cast, 2^32 + 1 showing up as 1.
std::uint32_t LossCount(const Kestrom::SalvagedBlock& block) {
    // GCOVR_EXCL_START: no block holds 2^32 lost ranges, as none holds that many bytes
    if (block.lost.size() > std::numeric_limits<std::uint32_t>::max())
        throw InterfaceError(FDIPACK_ERROR_FAILURE, std::to_string(block.lost.size()) + " lost ranges in one block");
    // GCOVR_EXCL_STOP
    return static_cast<std::uint32_t>(block.lost.size());
}

}  // namespace

extern "C" {

// FDIPACK_OK means that the salvage ran to its end, not that all was recovered: losses, unusable
// records and a problem with the map are part of the result and must be read from the handle.
int32_t fdipack_salvage_codeplug(const fdipack_image* image, fdipack_salvage** salvage, fdipack_error** error) {
    return Guarded(error, [&] {
        auto& fdi = FdiOf(image);
        RequireArgument(salvage, "salvage");
        *salvage = nullptr;
        // Held by a unique_ptr while the salvage runs, so an exception frees it and leaves
        // *salvage at NULL.
        auto result = std::make_unique<fdipack_salvage>();
        result->result = Kestrom::SalvageCodeplug(fdi);
        *salvage = result.release();
    });
}

size_t fdipack_salvage_count(const fdipack_salvage* salvage) { return salvage ? salvage->result.blocks.size() : 0; }

// Shows one block as a plain struct. Its bytes are lent, not copied, and its count of lost ranges
// is the limit for `range` in fdipack_salvage_lost_range.
int32_t fdipack_salvage_block(const fdipack_salvage* salvage, size_t index, fdipack_salvaged_block* block,
                              fdipack_error** error) {
    return Guarded(error, [&] {
        RequireArgument(salvage, "salvage");
        RequireArgument(block, "block");
        RequireIndex(index, salvage->result.blocks.size(), "index", "blocks");
        // LossCount may throw while the values are being gathered, which is before the assignment,
        // so *block is either filled whole or left alone.
        const auto& found = salvage->result.blocks[index];
        *block = {found.id,
                  0,
                  static_cast<std::int32_t>(found.status),
                  found.foundWithoutMap ? 1 : 0,
                  LossCount(found),
                  found.bytes.data(),
                  found.bytes.size()};
    });
}

// Takes two indexes, the block's and then that of the range within the block.
int32_t fdipack_salvage_lost_range(const fdipack_salvage* salvage, size_t index, size_t range,
                                   fdipack_lost_range* lost, fdipack_error** error) {
    return Guarded(error, [&] {
        RequireArgument(salvage, "salvage");
        RequireArgument(lost, "lost");
        // Has to come before the line below, which uses the index without a check of its own.
        RequireIndex(index, salvage->result.blocks.size(), "index", "blocks");
        const auto& losses = salvage->result.blocks[index].lost;
        // The message names the block as well: for range 1 of block 2, which has one, it reads
        // "range: 1 of 1 lost ranges of block 2".
        RequireIndex(range, losses.size(), "range", "lost ranges of block " + std::to_string(index));
        const auto& loss = losses[range];
        *lost = {loss.range.start, loss.range.end, loss.reason.c_str()};
    });
}

// Counts map records that could not be used; they have their own list and indexes, separate from
// those of the blocks.
size_t fdipack_salvage_unusable_record_count(const fdipack_salvage* salvage) {
    return salvage ? salvage->result.unusableRecords.size() : 0;
}

// The index is a position in the list of unusable records; the record's own number is handed out
// in the struct. The reason text is lent from the handle.
int32_t fdipack_salvage_unusable_record(const fdipack_salvage* salvage, size_t index,
                                        fdipack_unusable_record* record, fdipack_error** error) {
    return Guarded(error, [&] {
        RequireArgument(salvage, "salvage");
        RequireArgument(record, "record");
        const auto& records = salvage->result.unusableRecords;
        RequireIndex(index, records.size(), "index", "unusable map records");
        const auto& found = records[index];
        *record = {found.record, found.id, {0, 0, 0}, found.reason.c_str()};
    });
}

// The text belongs to the handle and must be copied if it is needed after the handle is freed.
const char* fdipack_salvage_map_problem(const fdipack_salvage* salvage) {
    return salvage ? salvage->result.mapProblem.c_str() : "";
}

// Ends the life of all bytes and texts lent from this handle. NULL is allowed.
void fdipack_salvage_free(fdipack_salvage* salvage) { delete salvage; }

}  // extern "C"
