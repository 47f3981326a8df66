// ElementBytes: the bytes of one element as a read gives them: a view of the
// image where the element lies in one piece, so that its reader copies them
// once, straight to where they are wanted; an owned buffer otherwise (the
// fragments of a fragmented element, gathered back to back).
#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include <fdipack/fdi.h>

namespace Kestrom {

class ElementBytes {
public:
    // A view stays valid until the image is next written or released.
    static ElementBytes ViewOf(std::span<const std::uint8_t> bytes) noexcept {
        ElementBytes e;
        e.m_view = bytes;
        e.m_isView = true;
        return e;
    }
    static ElementBytes Owning(ByteVector bytes) noexcept {
        ElementBytes e;
        e.m_owned = std::move(bytes);
        return e;
    }

    std::span<const std::uint8_t> Bytes() const noexcept { return m_isView ? m_view : std::span<const std::uint8_t>(m_owned); }

    // The bytes as an owned vector: the buffer itself, or a copy of the view.
    ByteVector TakeBytes() && {
        if (m_isView) return ByteVector(m_view.begin(), m_view.end());
        return std::move(m_owned);
    }

private:
    ElementBytes() = default;

    std::span<const std::uint8_t> m_view;
    ByteVector m_owned;
    bool m_isView = false;
};

}  // namespace Kestrom
