// FDIUnitHeader<T>: the view over one unit header (8 bytes in version 2, 12 in
// version 5). The getters without a byte order read in the view's own and give
// each field in its own width; those that take one widen to 64 bits. Setters
// keep the low bits that fit.
#pragma once

#include <cstdint>
#include <limits>
#include <type_traits>

#include "format/fdi_traits.h"
#include "format/record_view.h"

namespace Kestrom {

template <class T, class Byte = std::uint8_t>
class FDIUnitHeader : public RecordView<sizeof(typename T::UNIT_HEADER), Byte> {
    using Base = RecordView<sizeof(typename T::UNIT_HEADER), Byte>;
    using F = typename T::UnitHeaderFields;

public:
    using Base::Base;
    using ReadOnly = FDIUnitHeader<T, const std::uint8_t>;
    using Id = FieldType<typename F::Id>;
    using Units = FieldType<typename F::Size>;
    using Table = FieldType<typename F::Table>;
    using Status = FieldType<typename F::Status>;
    using TypeAttr = FieldType<typename F::TypeAttr>;

    static constexpr std::uint64_t GetSize() noexcept { return sizeof(typename T::UNIT_HEADER); }
    static constexpr std::uint64_t AttrGroupTable() noexcept { return T::UNIT_ATTR_GROUP_TABLE; }
    static constexpr std::uint64_t AttrSingleInstance() noexcept { return T::UNIT_ATTR_SINGLE_INSTANCE; }
    static constexpr std::uint64_t AttrMultiInstance() noexcept { return T::UNIT_ATTR_MULTI_INSTANCE; }
    static constexpr std::uint64_t AttrSequenceTable() noexcept { return T::UNIT_ATTR_SEQUENCE_TABLE; }
    static constexpr std::uint64_t AttrDataFragment() noexcept { return T::UNIT_ATTR_DATA_FRAGMENT; }
    // The largest table number a header carries: 0 where it has no Table field.
    static constexpr std::uint64_t MaxTable() noexcept {
        if constexpr (std::is_same_v<typename F::Table, NoField>)
            return 0;
        else
            return std::numeric_limits<FieldType<typename F::Table>>::max();
    }
    // The largest Size, in granules, and the largest id a header carries.
    static constexpr std::uint64_t MaxDataSize() noexcept { return std::numeric_limits<Units>::max(); }
    static constexpr std::uint64_t MaxId() noexcept { return std::numeric_limits<Id>::max(); }
    // An element's own unit, as opposed to the sequence tables and fragments a
    // group table leads to.
    static constexpr bool IsTopLevelAttribute(std::uint64_t attribute) noexcept {
        return attribute == AttrSingleInstance() || attribute == AttrMultiInstance() || attribute == AttrGroupTable();
    }

    Id GetId() const noexcept { return this->template Get<typename F::Id>(); }
    // The Size field, in granularity units; GetSize() is the header's own size.
    Units GetDataSize() const noexcept { return this->template Get<typename F::Size>(); }
    Units GetOffset() const noexcept { return this->template Get<typename F::Offset>(); }
    TypeAttr GetType() const noexcept { return static_cast<TypeAttr>(TypeAttrByte() >> 4); }
    TypeAttr GetAttribute() const noexcept { return static_cast<TypeAttr>(TypeAttrByte() & 0xF); }
    // Version 2 has no Table field and reads 0.
    Table GetTable() const noexcept { return this->template Get<typename F::Table>(); }
    Status GetStatus() const noexcept { return this->template Get<typename F::Status>(); }

    bool IsEmpty() const noexcept { return GetStatus() == T::UNIT_STATUS_EMPTY; }
    bool IsValid() const noexcept { return GetStatus() == T::UNIT_STATUS_VALID; }
    bool IsInvalid() const noexcept { return GetStatus() == T::UNIT_STATUS_INVALID; }
    bool IsNotUsed() const noexcept { return T::UnitHdrNotUsed(GetStatus()); }

    void SetId(std::uint64_t nValue) const noexcept { this->template Set<typename F::Id>(nValue); }
    void SetSize(std::uint64_t nValue) const noexcept { this->template Set<typename F::Size>(nValue); }
    void SetOffset(std::uint64_t nValue) const noexcept { this->template Set<typename F::Offset>(nValue); }
    void SetType(std::uint64_t nValue) const noexcept { SetTypeAttr((TypeAttrByte() & 0x0F) | ((nValue & 0xF) << 4)); }
    void SetAttribute(std::uint64_t nValue) const noexcept { SetTypeAttr((TypeAttrByte() & 0xF0) | (nValue & 0xF)); }
    // No effect in version 2, which has no Table or Pad field.
    void SetTable(std::uint64_t table) const noexcept { this->template Set<typename F::Table>(table); }
    void SetPad() const noexcept { this->template Set<typename F::Pad>(0); }
    void SetStatusValid() const noexcept { this->template Set<typename F::Status>(T::UNIT_STATUS_VALID); }
    void SetStatus(std::uint64_t nValue) const noexcept { this->template Set<typename F::Status>(nValue); }

    // The same, in the byte order given.
    std::uint64_t GetId(ByteOrder byteOrder) const noexcept { return In(byteOrder).GetId(); }
    std::uint64_t GetSize(ByteOrder byteOrder) const noexcept { return In(byteOrder).GetDataSize(); }
    std::uint64_t GetOffset(ByteOrder byteOrder) const noexcept { return In(byteOrder).GetOffset(); }
    std::uint64_t GetType(ByteOrder byteOrder) const noexcept { return In(byteOrder).GetType(); }
    std::uint64_t GetAttribute(ByteOrder byteOrder) const noexcept { return In(byteOrder).GetAttribute(); }
    std::uint64_t GetTable(ByteOrder byteOrder) const noexcept { return In(byteOrder).GetTable(); }
    std::uint64_t GetStatus(ByteOrder byteOrder) const noexcept { return In(byteOrder).GetStatus(); }

    bool IsEmpty(ByteOrder byteOrder) const noexcept { return In(byteOrder).IsEmpty(); }
    bool IsValid(ByteOrder byteOrder) const noexcept { return In(byteOrder).IsValid(); }
    bool IsInvalid(ByteOrder byteOrder) const noexcept { return In(byteOrder).IsInvalid(); }
    bool IsNotUsed(ByteOrder byteOrder) const noexcept { return In(byteOrder).IsNotUsed(); }

    void SetId(std::uint64_t nValue, ByteOrder byteOrder) const noexcept { In(byteOrder).SetId(nValue); }
    void SetSize(std::uint64_t nValue, ByteOrder byteOrder) const noexcept { In(byteOrder).SetSize(nValue); }
    void SetOffset(std::uint64_t nValue, ByteOrder byteOrder) const noexcept { In(byteOrder).SetOffset(nValue); }
    void SetType(std::uint64_t nValue, ByteOrder byteOrder) const noexcept { In(byteOrder).SetType(nValue); }
    void SetAttribute(std::uint64_t nValue, ByteOrder byteOrder) const noexcept { In(byteOrder).SetAttribute(nValue); }
    void SetTable(std::uint64_t table, ByteOrder byteOrder) const noexcept { In(byteOrder).SetTable(table); }
    void SetPad(ByteOrder byteOrder) const noexcept { In(byteOrder).SetPad(); }
    void SetStatusValid(ByteOrder byteOrder) const noexcept { In(byteOrder).SetStatusValid(); }
    void SetStatus(std::uint64_t nValue, ByteOrder byteOrder) const noexcept { In(byteOrder).SetStatus(nValue); }

private:
    FDIUnitHeader In(ByteOrder byteOrder) const noexcept { return FDIUnitHeader(this->Bytes(), byteOrder); }
    TypeAttr TypeAttrByte() const noexcept { return this->template Get<typename F::TypeAttr>(); }
    void SetTypeAttr(std::uint64_t value) const noexcept { this->template Set<typename F::TypeAttr>(value); }
};

// The table number of a unit header: its Table field in version 5, 0 in version 2.
template <class T, class Byte>
std::uint64_t GetUnitHeaderTable(const FDIUnitHeader<T, Byte>& unitHeader, ByteOrder byteOrder) noexcept {
    return unitHeader.GetTable(byteOrder);
}
template <class T>
void SetUnitHeaderTable(const FDIUnitHeader<T>& pUnitHeader, std::uint64_t table, ByteOrder byteOrder) noexcept {
    pUnitHeader.SetTable(table, byteOrder);
}
template <class T>
void SetUnitHeaderPad(const FDIUnitHeader<T>& unitHeader, ByteOrder byteOrder) noexcept {
    unitHeader.SetPad(byteOrder);
}

}  // namespace Kestrom
