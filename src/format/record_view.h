// Bounded views over one on-flash record. A view is made only where its whole
// record lies inside the buffer; its fields are then read and written in place,
// converted to and from the byte order the view was made with, its image's.
// Views own nothing. A view over const bytes (Byte = const std::uint8_t, each
// view's ReadOnly) has no setters: what is handed out for reading cannot write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

#include "format/byte_order.h"

namespace Kestrom {

// A field of a record: its byte offset and its stored width.
template <std::size_t Offset, std::unsigned_integral Width>
struct Field {
    static constexpr std::size_t offset = Offset;
    using type = Width;
};

// A field that a format version does not have: reads 0, writes nothing.
struct NoField {
    using type = std::uint8_t;
};

// The host type of a field's value: the field's own width.
template <class F>
using FieldType = typename F::type;

#define FDI_FIELD(Record, Member) \
    ::Kestrom::Field<offsetof(Record, Member), decltype(Record::Member)>

// Whether [pos, pos + size) lies inside a buffer of `length` bytes. Positions
// and sizes are taken as 64-bit so that no sum can wrap into the buffer.
constexpr bool FitsIn(std::size_t length, std::int64_t pos, std::int64_t size) noexcept {
    return pos >= 0 && size >= 0 && static_cast<std::uint64_t>(pos) <= length &&
           static_cast<std::uint64_t>(size) <= length - static_cast<std::uint64_t>(pos);
}

template <std::size_t N, class Byte = std::uint8_t>
class RecordView {
public:
    static constexpr std::size_t kRecordSize = N;
    static constexpr bool kWritable = !std::is_const_v<Byte>;
    using ReadOnly = RecordView<N, const std::uint8_t>;

    explicit RecordView(std::span<Byte, N> bytes,
                        ByteOrder byteOrder = ByteOrder::LittleEndian) noexcept
        : m_bytes(bytes), m_byteOrder(byteOrder) {}
    // A writable view reads as well.
    template <class Writable>
        requires(!kWritable && std::is_same_v<Writable, std::remove_const_t<Byte>>)
    RecordView(const RecordView<N, Writable>& writable) noexcept  // NOLINT: converts implicitly
        : m_bytes(writable.Bytes()), m_byteOrder(writable.Order()) {}

    std::span<Byte, N> Bytes() const noexcept { return m_bytes; }
    ByteOrder Order() const noexcept { return m_byteOrder; }

    // In the view's own byte order.
    template <class F>
    FieldType<F> Get() const noexcept {
        return Get<F>(m_byteOrder);
    }
    template <class F>
    void Set(std::uint64_t nValue) const noexcept
        requires kWritable
    {
        Set<F>(nValue, m_byteOrder);
    }

    // In the byte order given, whatever the view's own.
    template <class F>
    FieldType<F> Get(ByteOrder byteOrder) const noexcept {
        if constexpr (std::is_same_v<F, NoField>) {
            return 0;
        } else {
            static_assert(F::offset + sizeof(typename F::type) <= N);
            using W = typename F::type;
            return FDIAdjustDataBytes<W>(LoadHostValue<W>(m_bytes.data() + F::offset), byteOrder);
        }
    }

    template <class F>
    void Set(std::uint64_t nValue, ByteOrder byteOrder) const noexcept
        requires kWritable
    {
        if constexpr (!std::is_same_v<F, NoField>) {
            static_assert(F::offset + sizeof(typename F::type) <= N);
            using W = typename F::type;
            StoreHostValue<W>(m_bytes.data() + F::offset,
                              FDIAdjustDataBytes<W, std::uint64_t>(W{}, nValue, byteOrder));
        }
    }

    std::uint8_t ByteAt(std::size_t offset) const noexcept { return m_bytes[offset]; }
    void SetByteAt(std::size_t offset, std::uint8_t value) const noexcept
        requires kWritable
    {
        m_bytes[offset] = value;
    }

private:
    std::span<Byte, N> m_bytes;
    ByteOrder m_byteOrder;
};

// The view of type View over the record at `pos`, reading (and, over bytes that
// are not const, writing) in `byteOrder`, or nothing when the record does not
// lie wholly inside `buffer`. Over const bytes the view is View::ReadOnly.
template <class View, class Buffer>
auto ViewAt(Buffer&& buffer, std::int64_t pos, ByteOrder byteOrder = ByteOrder::LittleEndian) noexcept {
    const auto bytes = std::span(std::forward<Buffer>(buffer));
    using Result = std::conditional_t<std::is_const_v<typename decltype(bytes)::element_type>,
                                      typename View::ReadOnly, View>;
    constexpr auto size = View::kRecordSize;
    if (!FitsIn(bytes.size(), pos, static_cast<std::int64_t>(size))) return std::optional<Result>();
    return std::optional<Result>(Result(bytes.subspan(static_cast<std::size_t>(pos)).template first<size>(), byteOrder));
}

// Bounded reads of single bytes and byte ranges for data that is not a record
// (unit data, instance statuses). Out-of-range requests read nothing.
inline std::optional<std::uint8_t> ByteAt(std::span<const std::uint8_t> buffer,
                                          std::int64_t pos) noexcept {
    if (!FitsIn(buffer.size(), pos, 1)) return std::nullopt;
    return buffer[static_cast<std::size_t>(pos)];
}

inline std::optional<std::span<const std::uint8_t>> BytesAt(std::span<const std::uint8_t> buffer,
                                                            std::int64_t pos,
                                                            std::int64_t size) noexcept {
    if (!FitsIn(buffer.size(), pos, size)) return std::nullopt;
    return buffer.subspan(static_cast<std::size_t>(pos), static_cast<std::size_t>(size));
}

inline std::optional<std::span<std::uint8_t>> MutableBytesAt(std::span<std::uint8_t> buffer,
                                                             std::int64_t pos,
                                                             std::int64_t size) noexcept {
    if (!FitsIn(buffer.size(), pos, size)) return std::nullopt;
    return buffer.subspan(static_cast<std::size_t>(pos), static_cast<std::size_t>(size));
}

// A 16-bit field of a non-record layout (multi-instance head, codeplug map
// lengths), read in the image's byte order; nothing when it lies outside.
inline std::optional<std::uint16_t> Read16At(std::span<const std::uint8_t> buffer,
                                             std::int64_t pos, ByteOrder byteOrder) noexcept {
    if (!FitsIn(buffer.size(), pos, 2)) return std::nullopt;
    return FDIAdjustDataBytes<std::uint16_t>(
        LoadHostValue<std::uint16_t>(buffer.data() + pos), byteOrder);
}

inline bool Write16At(std::span<std::uint8_t> buffer, std::int64_t pos, std::uint64_t value,
                      ByteOrder byteOrder) noexcept {
    if (!FitsIn(buffer.size(), pos, 2)) return false;
    StoreHostValue<std::uint16_t>(
        buffer.data() + pos, FDIAdjustDataBytes<std::uint16_t, std::uint64_t>(0, value, byteOrder));
    return true;
}

}  // namespace Kestrom
