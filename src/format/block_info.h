// FDIBlockInfo<T>: the view over a block's 16-byte BLOCK_INFO.
#pragma once

#include "format/fdi_traits.h"
#include "format/record_view.h"

namespace Kestrom {

template <class T>
class FDIBlockInfo : public RecordView<16> {
    using F = typename T::BlockInfoFields;

public:
    using RecordView::RecordView;

    static constexpr std::uint64_t kValidState = 0xF0F0;

    static constexpr std::uint64_t GetBlockInfoSize() noexcept { return 16; }
    static constexpr std::uint64_t GetBlockStatusValueWrite() noexcept { return T::BLOCK_STATUS_WRITE; }

    bool IsValid(ByteOrder byteOrder) const noexcept {
        return Get<typename F::CurrentState>(byteOrder) == kValidState;
    }
    bool IsWrite(ByteOrder byteOrder) const noexcept { return StatusIs(T::BLOCK_STATUS_WRITE, byteOrder); }
    bool IsUpdating(ByteOrder byteOrder) const noexcept { return StatusIs(T::BLOCK_STATUS_UPDATING, byteOrder); }
    bool IsErasing(ByteOrder byteOrder) const noexcept { return StatusIs(T::BLOCK_STATUS_ERASING, byteOrder); }
    bool IsRecover(ByteOrder byteOrder) const noexcept { return StatusIs(T::BLOCK_STATUS_RECOVER, byteOrder); }

    // Free unless the status is one of the four data-block states and the
    // header is valid at the same time.
    bool IsFreeBlock(ByteOrder byteOrder) const noexcept {
        const bool dataState = IsWrite(byteOrder) || IsUpdating(byteOrder) || IsErasing(byteOrder) ||
                               IsRecover(byteOrder);
        return !(dataState && IsValid(byteOrder));
    }
    // Whether the block takes part in walks: valid and in BLOCK_STATUS_WRITE.
    bool IsInUse(ByteOrder byteOrder) const noexcept { return IsValid(byteOrder) && IsWrite(byteOrder); }

    std::uint64_t GetLogicalBlockNum(ByteOrder byteOrder) const noexcept {
        return Get<typename F::LogicalBlockNum>(byteOrder);
    }

    void SetEraseCount(std::uint64_t nValue, ByteOrder byteOrder) const noexcept {
        Set<typename F::EraseCount>(nValue, byteOrder);
    }
    void SetPhysicalEraseCount(std::uint64_t nValue, ByteOrder byteOrder) const noexcept {
        Set<typename F::PhysicalEraseCount>(nValue, byteOrder);
    }
    void SetStatus(std::uint64_t nValue, ByteOrder byteOrder) const noexcept {
        Set<typename F::Status>(nValue, byteOrder);
    }
    void SetLogicalBlockNum(std::uint64_t nValue, ByteOrder byteOrder) const noexcept {
        Set<typename F::LogicalBlockNum>(nValue, byteOrder);
    }
    void SetPhysicalCopy(std::uint64_t nValue, ByteOrder byteOrder) const noexcept {
        Set<typename F::PhysicalCopy>(nValue, byteOrder);
    }
    void SetCurrentState(std::uint64_t nValue, ByteOrder byteOrder) const noexcept {
        Set<typename F::CurrentState>(nValue, byteOrder);
    }

private:
    bool StatusIs(std::uint64_t value, ByteOrder byteOrder) const noexcept {
        return Get<typename F::Status>(byteOrder) == value;
    }
};

}  // namespace Kestrom
