// Image stamps: a number an image takes anew on every write the engine makes
// into it, unique across all images of the process. Whatever an operation
// learns about an image's bytes (an element index, the ends of header lists)
// carries the stamp it was learnt under and is used only while the image still
// carries that stamp; after any write it is stale and ignored.
#pragma once

#include <atomic>
#include <cstdint>

namespace Kestrom {

// 0 is never handed out: a record stamped 0 describes no image. Each thread
// takes a batch of stamps from the shared counter and hands them out one by
// one: a locked add on every write waited for the stores before it, the bytes
// just copied, and cost as much as a header's insertion.
inline std::uint64_t NextImageStamp() noexcept {
    constexpr std::uint64_t kBatch = 4096;
    static std::atomic<std::uint64_t> next{1};
    thread_local std::uint64_t stamp = 0;
    thread_local std::uint64_t batchEnd = 0;
    if (stamp == batchEnd) {
        stamp = next.fetch_add(kBatch, std::memory_order_relaxed);
        batchEnd = stamp + kBatch;
    }
    return stamp++;
}

}  // namespace Kestrom
