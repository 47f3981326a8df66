// FDIGroupSequenceTable<T>: the view over one group- or sequence-table entry
// (10 bytes in version 2, 12 in version 5). A table unit's data is a packed
// array of entries; the first empty entry ends it. The getters without a byte
// order read in the view's own, each field in its own width; those that take
// one give 32-bit signed numbers. Setters keep the low bits that fit.
#pragma once

#include <cstdint>
#include <limits>

#include "format/fdi_traits.h"
#include "format/record_view.h"

namespace Kestrom {

template <class T, class Byte = std::uint8_t>
class FDIGroupSequenceTable : public RecordView<sizeof(typename T::GROUP_SEQUENCE_TABLE), Byte> {
    using Base = RecordView<sizeof(typename T::GROUP_SEQUENCE_TABLE), Byte>;
    using F = typename T::TableEntryFields;

public:
    using Base::Base;
    using ReadOnly = FDIGroupSequenceTable<T, const std::uint8_t>;

    static constexpr std::int32_t GetTableEntrySize() noexcept {
        return static_cast<std::int32_t>(sizeof(typename T::GROUP_SEQUENCE_TABLE));
    }
    // The largest fragment Size, in granules, an entry can name.
    static constexpr std::uint64_t MaxGrpSeqSize() noexcept {
        return std::numeric_limits<FieldType<typename F::Size>>::max();
    }

    bool GrpSeqStatusIsValid() const noexcept { return Status() == T::TABLE_ENTRY_VALID; }
    bool GrpSeqStatusIsEmpty() const noexcept { return Status() == T::TABLE_ENTRY_EMPTY; }
    FieldType<typename F::LogBlk> GetGrpSeqLogBlk() const noexcept { return this->template Get<typename F::LogBlk>(); }
    FieldType<typename F::Instance> GetGrpSeqInstance() const noexcept {
        return this->template Get<typename F::Instance>();
    }
    FieldType<typename F::Size> GetGrpSeqSize() const noexcept { return this->template Get<typename F::Size>(); }

    void SetGrpSeqLogBlk(std::uint64_t value) const noexcept { this->template Set<typename F::LogBlk>(value); }
    void SetGrpSeqInstance(std::uint64_t value) const noexcept { this->template Set<typename F::Instance>(value); }
    void SetGrpSeqSize(std::uint64_t value) const noexcept { this->template Set<typename F::Size>(value); }
    void SetGrpSeqStatusValid() const noexcept { this->template Set<typename F::Status>(T::TABLE_ENTRY_VALID); }
    void SetGrpSeqStatusEmpty() const noexcept { this->template Set<typename F::Status>(T::TABLE_ENTRY_EMPTY); }

    bool GrpSeqStatusIsValid(ByteOrder byteOrder) const noexcept { return In(byteOrder).GrpSeqStatusIsValid(); }
    bool GrpSeqStatusIsEmpty(ByteOrder byteOrder) const noexcept { return In(byteOrder).GrpSeqStatusIsEmpty(); }
    std::int32_t GetGrpSeqLogBlk(ByteOrder byteOrder) const noexcept { return In(byteOrder).GetGrpSeqLogBlk(); }
    std::int32_t GetGrpSeqInstance(ByteOrder byteOrder) const noexcept { return In(byteOrder).GetGrpSeqInstance(); }
    std::int32_t GetGrpSeqSize(ByteOrder byteOrder) const noexcept { return In(byteOrder).GetGrpSeqSize(); }

private:
    FDIGroupSequenceTable In(ByteOrder byteOrder) const noexcept { return FDIGroupSequenceTable(this->Bytes(), byteOrder); }
    FieldType<typename F::Status> Status() const noexcept { return this->template Get<typename F::Status>(); }
};

}  // namespace Kestrom
