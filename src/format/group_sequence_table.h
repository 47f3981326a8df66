// FDIGroupSequenceTable<T>: the read-only view over one group- or sequence-table
// entry (10 bytes in version 2, 12 in version 5). A table unit's data is a
// packed array of entries; the first empty entry ends it. The getters without a
// byte order read in the view's own, each field in its own width; those that
// take one give 32-bit signed numbers.
#pragma once

#include "format/fdi_traits.h"
#include "format/record_view.h"

namespace Kestrom {

template <class T>
class FDIGroupSequenceTable : public RecordView<sizeof(typename T::GROUP_SEQUENCE_TABLE)> {
    using Base = RecordView<sizeof(typename T::GROUP_SEQUENCE_TABLE)>;
    using F = typename T::TableEntryFields;

public:
    using Base::Base;

    static constexpr std::int32_t GetTableEntrySize() noexcept {
        return static_cast<std::int32_t>(sizeof(typename T::GROUP_SEQUENCE_TABLE));
    }

    bool GrpSeqStatusIsValid() const noexcept { return Status() == T::TABLE_ENTRY_VALID; }
    bool GrpSeqStatusIsEmpty() const noexcept { return Status() == T::TABLE_ENTRY_EMPTY; }
    FieldType<typename F::LogBlk> GetGrpSeqLogBlk() const noexcept { return this->template Get<typename F::LogBlk>(); }
    FieldType<typename F::Instance> GetGrpSeqInstance() const noexcept {
        return this->template Get<typename F::Instance>();
    }
    FieldType<typename F::Size> GetGrpSeqSize() const noexcept { return this->template Get<typename F::Size>(); }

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
