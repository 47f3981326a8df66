// The views over the two codeplug records: CPBlockMap<T> over a CODEPLUG_MAP_T
// and CPFixedUnitHeader<T> over a FIXED_UNIT_DATA_HEADER, for T =
// CP_FORMAT_TYPE_V2 or CP_FORMAT_TYPE_V5. Every operation takes the image's byte
// order last, including those that do not use it. The block id bytes are never
// swapped; numeric setters keep the low-order bits that fit the field.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "format/cp_traits.h"
#include "format/record_view.h"

namespace Kestrom {

// Whether a block id byte counts as a letter: read as a signed character and
// widened to a 16-bit character code, it is a letter of the Unicode character
// database. These ranges are exactly the bytes that pass; 0x80 to 0xFF become the
// codes 0xFF80 to 0xFFFF, where the half-width katakana and hangul letters lie.
constexpr bool IsCodeplugIdLetter(std::uint8_t byte) noexcept {
    constexpr std::array<std::pair<std::uint8_t, std::uint8_t>, 7> kLetterRanges{{
        {0x41, 0x5A}, {0x61, 0x7A}, {0x80, 0xBE}, {0xC2, 0xC7},
        {0xCA, 0xCF}, {0xD2, 0xD7}, {0xDA, 0xDC},
    }};
    for (const auto& [first, last] : kLetterRanges)
        if (byte >= first && byte <= last) return true;
    return false;
}

// Both records begin with the two block id bytes, the first the low one, stored
// as they are in either byte order.
template <std::size_t N>
class CodeplugRecordView : public RecordView<N> {
public:
    using RecordView<N>::RecordView;

protected:
    std::uint16_t BlockId() const noexcept {
        return static_cast<std::uint16_t>(this->ByteAt(0) | (this->ByteAt(1) << 8));
    }
    void SetBlockId(std::uint8_t lowByte, std::uint8_t highByte) const noexcept {
        this->SetByteAt(0, lowByte);
        this->SetByteAt(1, highByte);
    }
};

template <class T>
class CPBlockMap : public CodeplugRecordView<sizeof(typename T::CODEPLUG_MAP_T)> {
    using Record = typename T::CODEPLUG_MAP_T;
    using Base = CodeplugRecordView<sizeof(Record)>;
    using F = typename T::CodeplugMapFields;
    static_assert(offsetof(Record, Id) == 0);
    static constexpr std::size_t kPadOffset = offsetof(Record, Pad);
    static constexpr std::size_t kPadSize = sizeof(Record::Pad);

public:
    using Base::Base;

    static constexpr std::uint64_t GetCodeplugMapStructureSize() noexcept { return sizeof(Record); }

    void SetCodeplugMapId(std::uint8_t idLowByte, std::uint8_t idHighByte, ByteOrder /*byteOrder*/) const noexcept {
        this->SetBlockId(idLowByte, idHighByte);
    }
    void SetCodeplugMapLogicBlockNumber(std::int32_t logicBlockNumber, ByteOrder byteOrder) const noexcept {
        this->template Set<typename F::LogicBlockNumber>(static_cast<std::uint64_t>(logicBlockNumber), byteOrder);
    }
    void SetCodeplugMapNumOfUnits(std::int32_t nUnitsPerCPBlock, ByteOrder byteOrder) const noexcept {
        this->template Set<typename F::NumOfUnits>(static_cast<std::uint64_t>(nUnitsPerCPBlock), byteOrder);
    }
    void SetCodeplugMapUnit1Id(std::int32_t firstUnitID, ByteOrder byteOrder) const noexcept {
        this->template Set<typename F::Unit1Id>(static_cast<std::uint64_t>(firstUnitID), byteOrder);
    }
    void SetCodeplugMapPad(std::uint8_t padValue, ByteOrder /*byteOrder*/) const noexcept {
        for (std::size_t i = 0; i < kPadSize; ++i) this->SetByteAt(kPadOffset + i, padValue);
    }

    // The block id as a number, its first byte the low one.
    std::uint16_t GetCodeplugMapId(ByteOrder /*byteOrder*/) const noexcept { return this->BlockId(); }
    std::uint64_t GetCodeplugMapLogicBlockNumber(ByteOrder byteOrder) const noexcept {
        return this->template Get<typename F::LogicBlockNumber>(byteOrder);
    }
    std::uint64_t GetCodeplugMapStrNumOfUnits(ByteOrder byteOrder) const noexcept {
        return this->template Get<typename F::NumOfUnits>(byteOrder);
    }
    std::uint64_t GetCodeplugMapStrUnit1Id(ByteOrder byteOrder) const noexcept {
        return this->template Get<typename F::Unit1Id>(byteOrder);
    }
};

template <class T>
class CPFixedUnitHeader : public CodeplugRecordView<sizeof(typename T::FIXED_UNIT_DATA_HEADER)> {
    using Record = typename T::FIXED_UNIT_DATA_HEADER;
    using Base = CodeplugRecordView<sizeof(Record)>;
    using F = typename T::FixedUnitHeaderFields;
    static_assert(offsetof(Record, ID) == 0);

public:
    using Base::Base;

    static constexpr std::uint64_t GetFixedUnitHeaderSize() noexcept { return sizeof(Record); }

    void SetID(std::uint16_t id, ByteOrder /*byteOrder*/) const noexcept {
        this->SetBlockId(static_cast<std::uint8_t>(id & 0xFF), static_cast<std::uint8_t>(id >> 8));
    }
    void SetUnitDataSize(std::uint64_t unitDataSize, ByteOrder byteOrder) const noexcept {
        this->template Set<typename F::UnitDataSize>(unitDataSize, byteOrder);
    }
    void SetNumOfUnits(std::uint64_t numOfUnits, ByteOrder byteOrder) const noexcept {
        this->template Set<typename F::NumOfUnits>(numOfUnits, byteOrder);
    }
    void SetIndexOfUnit(std::uint64_t indexOfUnit, ByteOrder byteOrder) const noexcept {
        this->template Set<typename F::IndexOfUnit>(indexOfUnit, byteOrder);
    }
    void SetChecksum(std::uint64_t checksum, ByteOrder byteOrder) const noexcept {
        this->template Set<typename F::Checksum>(checksum, byteOrder);
    }

    std::uint16_t GetID(ByteOrder /*byteOrder*/) const noexcept { return this->BlockId(); }
    std::uint64_t GetUnitDataSize(ByteOrder byteOrder) const noexcept {
        return this->template Get<typename F::UnitDataSize>(byteOrder);
    }
    std::uint64_t GetNumOfUnits(ByteOrder byteOrder) const noexcept {
        return this->template Get<typename F::NumOfUnits>(byteOrder);
    }
    std::uint64_t GetIndexOfUnit(ByteOrder byteOrder) const noexcept {
        return this->template Get<typename F::IndexOfUnit>(byteOrder);
    }
    std::uint64_t GetChecksum(ByteOrder byteOrder) const noexcept {
        return this->template Get<typename F::Checksum>(byteOrder);
    }

    // Valid when both block id characters are letters; no other field is examined.
    bool IsFixUnitHeaderValid(ByteOrder /*byteOrder*/) const noexcept {
        return IsCodeplugIdLetter(this->ByteAt(0)) && IsCodeplugIdLetter(this->ByteAt(1));
    }
};

}  // namespace Kestrom
