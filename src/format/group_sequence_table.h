// FDIGroupSequenceTable<T>: the read-only view over one group- or sequence-table
// entry (10 bytes in version 2, 12 in version 5). A table unit's data is a
// packed array of entries; the first empty entry ends it.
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

    bool GrpSeqStatusIsValid(ByteOrder byteOrder) const noexcept { return Status(byteOrder) == T::TABLE_ENTRY_VALID; }
    bool GrpSeqStatusIsEmpty(ByteOrder byteOrder) const noexcept { return Status(byteOrder) == T::TABLE_ENTRY_EMPTY; }
    std::int32_t GetGrpSeqLogBlk(ByteOrder byteOrder) const noexcept { return Field32<typename F::LogBlk>(byteOrder); }
    std::int32_t GetGrpSeqInstance(ByteOrder byteOrder) const noexcept { return Field32<typename F::Instance>(byteOrder); }
    std::int32_t GetGrpSeqSize(ByteOrder byteOrder) const noexcept { return Field32<typename F::Size>(byteOrder); }

private:
    std::uint64_t Status(ByteOrder byteOrder) const noexcept { return this->template Get<typename F::Status>(byteOrder); }
    template <class Fld>
    std::int32_t Field32(ByteOrder byteOrder) const noexcept {
        return static_cast<std::int32_t>(this->template Get<Fld>(byteOrder));
    }
};

}  // namespace Kestrom
