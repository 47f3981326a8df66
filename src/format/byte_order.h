// Byte-order conversion of on-flash fields. Host values are little-endian; a field
// of a big-endian image is byte-reversed on every read and write.
#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include <fdipack/fdi.h>

namespace Kestrom {

// srcVar cut to the width of D (its low-order bytes kept), with those bytes in
// reverse order. destVar only selects the type.
template <std::integral D, std::integral S>
constexpr D ReverseBytes(D /*destVar*/, S srcVar) noexcept {
    using UD = std::make_unsigned_t<D>;
    auto value = static_cast<UD>(static_cast<std::make_unsigned_t<S>>(srcVar));
    UD reversed = 0;
    for (std::size_t i = 0; i < sizeof(UD); ++i) {
        reversed = static_cast<UD>((reversed << 8) | (value & 0xFFu));
        value = static_cast<UD>(value >> 8);
    }
    return static_cast<D>(reversed);
}

template <std::integral T>
constexpr T ReverseBytes(T var) noexcept {
    return ReverseBytes<T, T>(var, var);
}

// The write form: the stored value for `srcVar` in an image of `byteOrder`.
template <std::integral D, std::integral S>
constexpr D FDIAdjustDataBytes(D destVar, S srcVar, ByteOrder byteOrder) noexcept {
    if (byteOrder == ByteOrder::BigEndian) return ReverseBytes<D, S>(destVar, srcVar);
    return static_cast<D>(static_cast<std::make_unsigned_t<D>>(
        static_cast<std::make_unsigned_t<S>>(srcVar)));
}

// The read form: the host value of a stored field.
template <std::integral T>
constexpr T FDIAdjustDataBytes(T var, ByteOrder byteOrder) noexcept {
    return byteOrder == ByteOrder::BigEndian ? ReverseBytes<T>(var) : var;
}

// Stored bytes as a host value of width W, least significant byte first: what a
// little-endian host sees when it loads the field.
template <std::unsigned_integral W>
constexpr W LoadHostValue(const std::uint8_t* p) noexcept {
    W value = 0;
    for (std::size_t i = sizeof(W); i-- > 0;) value = static_cast<W>((value << 8) | p[i]);
    return value;
}

template <std::unsigned_integral W>
constexpr void StoreHostValue(std::uint8_t* p, W value) noexcept {
    for (std::size_t i = 0; i < sizeof(W); ++i) {
        p[i] = static_cast<std::uint8_t>(value & 0xFFu);
        value = static_cast<W>(value >> 8);
    }
}

}  // namespace Kestrom
