// Image stamps: a number an image takes anew on every write the engine makes
// into it, unique across all images of the process. Whatever an operation
// learns about an image's bytes (an element index, the ends of header lists)
// carries the stamp it was learnt under and is used only while the image still
// carries that stamp; after any write it is stale and ignored.
#pragma once

#include <atomic>
#include <cstdint>

namespace Kestrom {

// 0 is never handed out: a record stamped 0 describes no image.
inline std::uint64_t NextImageStamp() noexcept {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace Kestrom
