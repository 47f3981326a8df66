// FILE_DATA_T: what one element look-up learns about the units of an element.
// Fixed capacities, no allocation; the engine owns one and reuses it.
#pragma once

#include <cstdint>

namespace Kestrom {

struct FILE_DATA_T {
    static constexpr int kMaxSequenceTables = 1024;
    static constexpr int kMaxDataFragments = 4096;

    // 0 nothing seen, 1 multi instance, 2 single instance, 3 fragmented.
    std::int32_t file_type;
    struct {
        std::int32_t hdr_loc;
        std::int32_t data_loc;  // 0 while no group table is recorded
        std::int32_t num_entries;
    } group;
    struct SequenceTableRecord {
        std::int32_t hdr_loc;
        std::int32_t data_loc;
        std::int32_t instance;
        std::int32_t log_blk;
        std::int32_t num_entries;
    };
    struct {
        SequenceTableRecord table[kMaxSequenceTables];
        std::int32_t count;
        std::int32_t total_entries;
    } sequence;
    struct DataFragmentRecord {
        std::int32_t hdr_loc;
        std::int32_t data_loc;
        std::int32_t instance;
        std::int32_t table_number;
        std::int32_t log_blk;
    };
    struct {
        DataFragmentRecord fragment[kMaxDataFragments];
        std::int32_t count;
    } data_frags;
    struct {
        std::int32_t hdr_loc;
        std::int32_t data_loc;
        std::int32_t count;
        std::int32_t size;
    } single;
    struct {
        std::int32_t hdr_loc;
        std::int32_t data_loc;
        std::int32_t instance_loc;
        std::int32_t count;
        std::int32_t instance_size;
    } multi;
};

}  // namespace Kestrom
