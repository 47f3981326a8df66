// The views over the two codeplug records: CPBlockMap<T> over a CODEPLUG_MAP_T
// and CPFixedUnitHeader<T> over a FIXED_UNIT_DATA_HEADER, for T =
// CP_FORMAT_TYPE_V2 or CP_FORMAT_TYPE_V5. Without a byte order the operations
// work in the view's own and the getters give each field in its own width; every
// operation also has a form that takes the image's byte order last, including
// those that do not use it. The block id bytes are never swapped; numeric
// setters keep the low-order bits that fit the field.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "format/cp_traits.h"
#include "format/record_view.h"

namespace Kestrom {

// The block id bytes that count as letters: read as a signed character and
// widened to a 16-bit character code, a letter of the Unicode character
// database. These ranges are exactly the bytes that pass; 0x80 to 0xFF become
// the codes 0xFF80 to 0xFFFF, where the half-width katakana and hangul letters lie.
inline constexpr std::array<std::pair<std::uint8_t, std::uint8_t>, 7> kCodeplugIdLetterRanges{{
    {0x41, 0x5A}, {0x61, 0x7A}, {0x80, 0xBE}, {0xC2, 0xC7},
    {0xCA, 0xCF}, {0xD2, 0xD7}, {0xDA, 0xDC},
}};

constexpr bool IsCodeplugIdLetter(std::uint8_t byte) noexcept {
    for (const auto& [first, last] : kCodeplugIdLetterRanges)
        if (byte >= first && byte <= last) return true;
    return false;
}

// Both records begin with the two block id bytes, the first the low one, stored
// as they are in either byte order.
template <std::size_t N, class Byte>
class CodeplugRecordView : public RecordView<N, Byte> {
public:
    using RecordView<N, Byte>::RecordView;

protected:
    std::uint16_t BlockId() const noexcept {
        return static_cast<std::uint16_t>(this->ByteAt(0) | (this->ByteAt(1) << 8));
    }
    void SetBlockId(std::uint8_t lowByte, std::uint8_t highByte) const noexcept {
        this->SetByteAt(0, lowByte);
        this->SetByteAt(1, highByte);
    }
};

template <class T, class Byte = std::uint8_t>
class CPBlockMap : public CodeplugRecordView<sizeof(typename T::CODEPLUG_MAP_T), Byte> {
    using Record = typename T::CODEPLUG_MAP_T;
    using Base = CodeplugRecordView<sizeof(Record), Byte>;
    using F = typename T::CodeplugMapFields;
    static_assert(offsetof(Record, Id) == 0);
    static constexpr std::size_t kPadOffset = offsetof(Record, Pad);
    static constexpr std::size_t kPadSize = sizeof(Record::Pad);

public:
    using Base::Base;
    using ReadOnly = CPBlockMap<T, const std::uint8_t>;

    static constexpr std::uint64_t GetCodeplugMapStructureSize() noexcept { return sizeof(Record); }

    void SetCodeplugMapId(std::uint8_t idLowByte, std::uint8_t idHighByte) const noexcept {
        this->SetBlockId(idLowByte, idHighByte);
    }
    void SetCodeplugMapLogicBlockNumber(std::uint64_t logicBlockNumber) const noexcept {
        this->template Set<typename F::LogicBlockNumber>(logicBlockNumber);
    }
    void SetCodeplugMapNumOfUnits(std::uint64_t nUnitsPerCPBlock) const noexcept {
        this->template Set<typename F::NumOfUnits>(nUnitsPerCPBlock);
    }
    void SetCodeplugMapUnit1Id(std::uint64_t firstUnitID) const noexcept {
        this->template Set<typename F::Unit1Id>(firstUnitID);
    }
    void SetCodeplugMapPad(std::uint8_t padValue) const noexcept {
        for (std::size_t i = 0; i < kPadSize; ++i) this->SetByteAt(kPadOffset + i, padValue);
    }

    // The block id as a number, its first byte the low one.
    std::uint16_t GetCodeplugMapId() const noexcept { return this->BlockId(); }
    FieldType<typename F::LogicBlockNumber> GetCodeplugMapLogicBlockNumber() const noexcept {
        return this->template Get<typename F::LogicBlockNumber>();
    }
    FieldType<typename F::NumOfUnits> GetCodeplugMapStrNumOfUnits() const noexcept {
        return this->template Get<typename F::NumOfUnits>();
    }
    FieldType<typename F::Unit1Id> GetCodeplugMapStrUnit1Id() const noexcept {
        return this->template Get<typename F::Unit1Id>();
    }

    void SetCodeplugMapId(std::uint8_t idLowByte, std::uint8_t idHighByte, ByteOrder /*byteOrder*/) const noexcept {
        SetCodeplugMapId(idLowByte, idHighByte);
    }
    void SetCodeplugMapLogicBlockNumber(std::int32_t logicBlockNumber, ByteOrder byteOrder) const noexcept {
        In(byteOrder).SetCodeplugMapLogicBlockNumber(static_cast<std::uint64_t>(logicBlockNumber));
    }
    void SetCodeplugMapNumOfUnits(std::int32_t nUnitsPerCPBlock, ByteOrder byteOrder) const noexcept {
        In(byteOrder).SetCodeplugMapNumOfUnits(static_cast<std::uint64_t>(nUnitsPerCPBlock));
    }
    void SetCodeplugMapUnit1Id(std::int32_t firstUnitID, ByteOrder byteOrder) const noexcept {
        In(byteOrder).SetCodeplugMapUnit1Id(static_cast<std::uint64_t>(firstUnitID));
    }
    void SetCodeplugMapPad(std::uint8_t padValue, ByteOrder /*byteOrder*/) const noexcept { SetCodeplugMapPad(padValue); }
    std::uint16_t GetCodeplugMapId(ByteOrder /*byteOrder*/) const noexcept { return GetCodeplugMapId(); }
    std::uint64_t GetCodeplugMapLogicBlockNumber(ByteOrder byteOrder) const noexcept {
        return In(byteOrder).GetCodeplugMapLogicBlockNumber();
    }
    std::uint64_t GetCodeplugMapStrNumOfUnits(ByteOrder byteOrder) const noexcept {
        return In(byteOrder).GetCodeplugMapStrNumOfUnits();
    }
    std::uint64_t GetCodeplugMapStrUnit1Id(ByteOrder byteOrder) const noexcept {
        return In(byteOrder).GetCodeplugMapStrUnit1Id();
    }

private:
    CPBlockMap In(ByteOrder byteOrder) const noexcept { return CPBlockMap(this->Bytes(), byteOrder); }
};

template <class T, class Byte = std::uint8_t>
class CPFixedUnitHeader : public CodeplugRecordView<sizeof(typename T::FIXED_UNIT_DATA_HEADER), Byte> {
    using Record = typename T::FIXED_UNIT_DATA_HEADER;
    using Base = CodeplugRecordView<sizeof(Record), Byte>;
    using F = typename T::FixedUnitHeaderFields;
    static_assert(offsetof(Record, ID) == 0);

public:
    using Base::Base;
    using ReadOnly = CPFixedUnitHeader<T, const std::uint8_t>;

    static constexpr std::uint64_t GetFixedUnitHeaderSize() noexcept { return sizeof(Record); }

    void SetID(std::uint16_t id) const noexcept {
        this->SetBlockId(static_cast<std::uint8_t>(id & 0xFF), static_cast<std::uint8_t>(id >> 8));
    }
    void SetUnitDataSize(std::uint64_t unitDataSize) const noexcept {
        this->template Set<typename F::UnitDataSize>(unitDataSize);
    }
    void SetNumOfUnits(std::uint64_t numOfUnits) const noexcept { this->template Set<typename F::NumOfUnits>(numOfUnits); }
    void SetIndexOfUnit(std::uint64_t indexOfUnit) const noexcept {
        this->template Set<typename F::IndexOfUnit>(indexOfUnit);
    }
    void SetChecksum(std::uint64_t checksum) const noexcept { this->template Set<typename F::Checksum>(checksum); }

    std::uint16_t GetID() const noexcept { return this->BlockId(); }
    FieldType<typename F::UnitDataSize> GetUnitDataSize() const noexcept {
        return this->template Get<typename F::UnitDataSize>();
    }
    FieldType<typename F::NumOfUnits> GetNumOfUnits() const noexcept { return this->template Get<typename F::NumOfUnits>(); }
    FieldType<typename F::IndexOfUnit> GetIndexOfUnit() const noexcept {
        return this->template Get<typename F::IndexOfUnit>();
    }
    FieldType<typename F::Checksum> GetChecksum() const noexcept { return this->template Get<typename F::Checksum>(); }

    // Valid when both block id characters are letters; no other field is examined.
    bool IsFixUnitHeaderValid() const noexcept {
        return IsCodeplugIdLetter(this->ByteAt(0)) && IsCodeplugIdLetter(this->ByteAt(1));
    }

    void SetID(std::uint16_t id, ByteOrder /*byteOrder*/) const noexcept { SetID(id); }
    void SetUnitDataSize(std::uint64_t unitDataSize, ByteOrder byteOrder) const noexcept {
        In(byteOrder).SetUnitDataSize(unitDataSize);
    }
    void SetNumOfUnits(std::uint64_t numOfUnits, ByteOrder byteOrder) const noexcept { In(byteOrder).SetNumOfUnits(numOfUnits); }
    void SetIndexOfUnit(std::uint64_t indexOfUnit, ByteOrder byteOrder) const noexcept {
        In(byteOrder).SetIndexOfUnit(indexOfUnit);
    }
    void SetChecksum(std::uint64_t checksum, ByteOrder byteOrder) const noexcept { In(byteOrder).SetChecksum(checksum); }
    std::uint16_t GetID(ByteOrder /*byteOrder*/) const noexcept { return GetID(); }
    std::uint64_t GetUnitDataSize(ByteOrder byteOrder) const noexcept { return In(byteOrder).GetUnitDataSize(); }
    std::uint64_t GetNumOfUnits(ByteOrder byteOrder) const noexcept { return In(byteOrder).GetNumOfUnits(); }
    std::uint64_t GetIndexOfUnit(ByteOrder byteOrder) const noexcept { return In(byteOrder).GetIndexOfUnit(); }
    std::uint64_t GetChecksum(ByteOrder byteOrder) const noexcept { return In(byteOrder).GetChecksum(); }
    bool IsFixUnitHeaderValid(ByteOrder /*byteOrder*/) const noexcept { return IsFixUnitHeaderValid(); }

private:
    CPFixedUnitHeader In(ByteOrder byteOrder) const noexcept { return CPFixedUnitHeader(this->Bytes(), byteOrder); }
};

}  // namespace Kestrom
