// Where the bytes of one image live: in memory the engine allocated, in a
// vector a caller handed over (adopted, not copied), or in the caller's own
// bytes, borrowed for reading only (detection tries a format on them before
// anything is copied).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace Kestrom {

// Asks for an image over borrowed bytes: it is only ever read, through const
// access, and must not outlive the bytes.
struct ReadOnlyView {};

class ImageBuffer {
public:
    ImageBuffer() = default;

    // Uninitialised; std::bad_alloc when there is no memory for it.
    static ImageBuffer Allocated(std::size_t size) {
        ImageBuffer buffer;
        buffer.m_allocated = std::make_unique_for_overwrite<std::uint8_t[]>(size);
        buffer.m_data = buffer.m_allocated.get();
        return buffer;
    }
    static ImageBuffer Adopted(std::vector<std::uint8_t>&& bytes) noexcept {
        ImageBuffer buffer;
        buffer.m_adopted = std::move(bytes);
        buffer.m_data = buffer.m_adopted.data();
        return buffer;
    }
    // The engine's accessors hand out writable spans; an image over borrowed
    // bytes is reached through const access alone, which never writes.
    static ImageBuffer Borrowed(std::span<const std::uint8_t> bytes) noexcept {
        ImageBuffer buffer;
        buffer.m_data = const_cast<std::uint8_t*>(bytes.data());
        return buffer;
    }

    std::uint8_t* Data() const noexcept { return m_data; }
    void Reset() noexcept { *this = ImageBuffer(); }

private:
    std::unique_ptr<std::uint8_t[]> m_allocated;
    std::vector<std::uint8_t> m_adopted;
    std::uint8_t* m_data = nullptr;
};

}  // namespace Kestrom
