// FDIBlockInfo<T>: the view over a block's 16-byte BLOCK_INFO. The operations
// without a byte order work in the view's own; those that take one, in that.
#pragma once

#include "format/fdi_traits.h"
#include "format/record_view.h"

namespace Kestrom {

template <class T, class Byte = std::uint8_t>
class FDIBlockInfo : public RecordView<16, Byte> {
    using Base = RecordView<16, Byte>;
    using F = typename T::BlockInfoFields;

public:
    using Base::Base;
    using ReadOnly = FDIBlockInfo<T, const std::uint8_t>;
    using LogicalBlockNum = FieldType<typename F::LogicalBlockNum>;

    // Both bytes are 0xF0, so the comparison gives the same answer in either byte order.
    static constexpr std::uint64_t kValidState = 0xF0F0;

    static constexpr std::uint64_t GetBlockInfoSize() noexcept { return 16; }
    // The value depends on the version: 0xF0 in version 2, 0x00 in version 5.
    static constexpr std::uint64_t GetBlockStatusValueWrite() noexcept { return T::BLOCK_STATUS_WRITE; }

    bool IsValid() const noexcept { return this->template Get<typename F::CurrentState>() == kValidState; }
    bool IsWrite() const noexcept { return StatusIs(T::BLOCK_STATUS_WRITE); }
    bool IsUpdating() const noexcept { return StatusIs(T::BLOCK_STATUS_UPDATING); }
    bool IsErasing() const noexcept { return StatusIs(T::BLOCK_STATUS_ERASING); }
    bool IsRecover() const noexcept { return StatusIs(T::BLOCK_STATUS_RECOVER); }

    // Free unless the status is one of the four data-block states and the
    // header is valid at the same time.
    bool IsFreeBlock() const noexcept {
        // A status alone is not enough: in version 2, 0xF0 with a CurrentState of 0xFFFF is still
        // free, and so is a valid header whose status is 0xFF.
        const bool dataState = IsWrite() || IsUpdating() || IsErasing() || IsRecover();
        return !(dataState && IsValid());
    }
    // Whether the block takes part in walks: valid and in BLOCK_STATUS_WRITE.
    bool IsInUse() const noexcept { return IsValid() && IsWrite(); }

    LogicalBlockNum GetLogicalBlockNum() const noexcept { return this->template Get<typename F::LogicalBlockNum>(); }

    void SetEraseCount(std::uint64_t nValue) const noexcept { this->template Set<typename F::EraseCount>(nValue); }
    void SetPhysicalEraseCount(std::uint64_t nValue) const noexcept { this->template Set<typename F::PhysicalEraseCount>(nValue); }
    void SetStatus(std::uint64_t nValue) const noexcept { this->template Set<typename F::Status>(nValue); }
    void SetLogicalBlockNum(std::uint64_t nValue) const noexcept { this->template Set<typename F::LogicalBlockNum>(nValue); }
    void SetPhysicalCopy(std::uint64_t nValue) const noexcept { this->template Set<typename F::PhysicalCopy>(nValue); }
    void SetCurrentState(std::uint64_t nValue) const noexcept { this->template Set<typename F::CurrentState>(nValue); }

    bool IsValid(ByteOrder byteOrder) const noexcept { return In(byteOrder).IsValid(); }
    bool IsWrite(ByteOrder byteOrder) const noexcept { return In(byteOrder).IsWrite(); }
    bool IsUpdating(ByteOrder byteOrder) const noexcept { return In(byteOrder).IsUpdating(); }
    bool IsErasing(ByteOrder byteOrder) const noexcept { return In(byteOrder).IsErasing(); }
    bool IsRecover(ByteOrder byteOrder) const noexcept { return In(byteOrder).IsRecover(); }
    bool IsFreeBlock(ByteOrder byteOrder) const noexcept { return In(byteOrder).IsFreeBlock(); }
    bool IsInUse(ByteOrder byteOrder) const noexcept { return In(byteOrder).IsInUse(); }
    // Widens the one-byte (version 2) or two-byte (version 5) field. Order matters only for the
    // latter: bytes 00 01 are 1 big-endian but 256 little-endian.
    std::uint64_t GetLogicalBlockNum(ByteOrder byteOrder) const noexcept { return In(byteOrder).GetLogicalBlockNum(); }

    void SetEraseCount(std::uint64_t nValue, ByteOrder byteOrder) const noexcept { In(byteOrder).SetEraseCount(nValue); }
    void SetPhysicalEraseCount(std::uint64_t nValue, ByteOrder byteOrder) const noexcept {
        In(byteOrder).SetPhysicalEraseCount(nValue);
    }
    void SetStatus(std::uint64_t nValue, ByteOrder byteOrder) const noexcept { In(byteOrder).SetStatus(nValue); }
    void SetLogicalBlockNum(std::uint64_t nValue, ByteOrder byteOrder) const noexcept {
        In(byteOrder).SetLogicalBlockNum(nValue);
    }
    void SetPhysicalCopy(std::uint64_t nValue, ByteOrder byteOrder) const noexcept { In(byteOrder).SetPhysicalCopy(nValue); }
    void SetCurrentState(std::uint64_t nValue, ByteOrder byteOrder) const noexcept {
        In(byteOrder).SetCurrentState(nValue);
    }

private:
    FDIBlockInfo In(ByteOrder byteOrder) const noexcept { return FDIBlockInfo(this->Bytes(), byteOrder); }
    bool StatusIs(std::uint64_t value) const noexcept { return this->template Get<typename F::Status>() == value; }
};

}  // namespace Kestrom
