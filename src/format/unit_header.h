// FDIUnitHeader<T>: the view over one unit header (8 bytes in version 2, 12 in
// version 5). Getters widen to 64 bits; setters keep the low bits that fit.
#pragma once

#include "format/fdi_traits.h"
#include "format/record_view.h"

namespace Kestrom {

template <class T>
class FDIUnitHeader : public RecordView<sizeof(typename T::UNIT_HEADER)> {
    using Base = RecordView<sizeof(typename T::UNIT_HEADER)>;
    using F = typename T::UnitHeaderFields;

public:
    using Base::Base;

    static constexpr std::uint64_t GetSize() noexcept { return sizeof(typename T::UNIT_HEADER); }
    static constexpr std::uint64_t AttrGroupTable() noexcept { return T::UNIT_ATTR_GROUP_TABLE; }
    static constexpr std::uint64_t AttrSingleInstance() noexcept { return T::UNIT_ATTR_SINGLE_INSTANCE; }
    static constexpr std::uint64_t AttrMultiInstance() noexcept { return T::UNIT_ATTR_MULTI_INSTANCE; }
    static constexpr std::uint64_t AttrSequenceTable() noexcept { return T::UNIT_ATTR_SEQUENCE_TABLE; }
    static constexpr std::uint64_t AttrDataFragment() noexcept { return T::UNIT_ATTR_DATA_FRAGMENT; }
    // An element's own unit, as opposed to the sequence tables and fragments a
    // group table leads to.
    static constexpr bool IsTopLevelAttribute(std::uint64_t attribute) noexcept {
        return attribute == AttrSingleInstance() || attribute == AttrMultiInstance() || attribute == AttrGroupTable();
    }

    std::uint64_t GetId(ByteOrder byteOrder) const noexcept { return this->template Get<typename F::Id>(byteOrder); }
    std::uint64_t GetSize(ByteOrder byteOrder) const noexcept { return this->template Get<typename F::Size>(byteOrder); }
    std::uint64_t GetOffset(ByteOrder byteOrder) const noexcept { return this->template Get<typename F::Offset>(byteOrder); }
    std::uint64_t GetType(ByteOrder byteOrder) const noexcept { return TypeAttr(byteOrder) >> 4; }
    std::uint64_t GetAttribute(ByteOrder byteOrder) const noexcept { return TypeAttr(byteOrder) & 0xF; }
    // Version 2 has no Table field and reads 0.
    std::uint64_t GetTable(ByteOrder byteOrder) const noexcept { return this->template Get<typename F::Table>(byteOrder); }
    std::uint64_t GetStatus(ByteOrder byteOrder) const noexcept { return this->template Get<typename F::Status>(byteOrder); }

    bool IsEmpty(ByteOrder byteOrder) const noexcept { return GetStatus(byteOrder) == T::UNIT_STATUS_EMPTY; }
    bool IsValid(ByteOrder byteOrder) const noexcept { return GetStatus(byteOrder) == T::UNIT_STATUS_VALID; }
    bool IsInvalid(ByteOrder byteOrder) const noexcept { return GetStatus(byteOrder) == T::UNIT_STATUS_INVALID; }
    bool IsNotUsed(ByteOrder byteOrder) const noexcept { return T::UnitHdrNotUsed(GetStatus(byteOrder)); }

    void SetId(std::uint64_t nValue, ByteOrder byteOrder) const noexcept { this->template Set<typename F::Id>(nValue, byteOrder); }
    void SetSize(std::uint64_t nValue, ByteOrder byteOrder) const noexcept { this->template Set<typename F::Size>(nValue, byteOrder); }
    void SetOffset(std::uint64_t nValue, ByteOrder byteOrder) const noexcept { this->template Set<typename F::Offset>(nValue, byteOrder); }
    void SetType(std::uint64_t nValue, ByteOrder byteOrder) const noexcept {
        SetTypeAttr((TypeAttr(byteOrder) & 0x0F) | ((nValue & 0xF) << 4), byteOrder);
    }
    void SetAttribute(std::uint64_t nValue, ByteOrder byteOrder) const noexcept {
        SetTypeAttr((TypeAttr(byteOrder) & 0xF0) | (nValue & 0xF), byteOrder);
    }
    // No effect in version 2, which has no Table or Pad field.
    void SetTable(std::uint64_t table, ByteOrder byteOrder) const noexcept { this->template Set<typename F::Table>(table, byteOrder); }
    void SetPad(ByteOrder byteOrder) const noexcept { this->template Set<typename F::Pad>(0, byteOrder); }
    void SetStatusValid(ByteOrder byteOrder) const noexcept {
        this->template Set<typename F::Status>(T::UNIT_STATUS_VALID, byteOrder);
    }
    void SetStatus(std::uint64_t nValue, ByteOrder byteOrder) const noexcept {
        this->template Set<typename F::Status>(nValue, byteOrder);
    }

private:
    std::uint64_t TypeAttr(ByteOrder byteOrder) const noexcept {
        return this->template Get<typename F::TypeAttr>(byteOrder);
    }
    void SetTypeAttr(std::uint64_t value, ByteOrder byteOrder) const noexcept {
        this->template Set<typename F::TypeAttr>(value, byteOrder);
    }
};

// The table number of a unit header: its Table field in version 5, 0 in version 2.
template <class T>
std::uint64_t GetUnitHeaderTable(const FDIUnitHeader<T>& unitHeader, ByteOrder byteOrder) noexcept {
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
