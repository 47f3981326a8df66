// A large read-only range of zero bytes that costs no memory until it is read:
// for inputs too large to hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace fdipack_test {

class ReadOnlyMapping {
public:
    explicit ReadOnlyMapping(std::size_t size);  // bytes() is empty when it fails
    ~ReadOnlyMapping();
    ReadOnlyMapping(const ReadOnlyMapping&) = delete;
    ReadOnlyMapping& operator=(const ReadOnlyMapping&) = delete;

    std::span<const std::uint8_t> bytes() const noexcept { return {m_data, m_size}; }

private:
    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
};

}  // namespace fdipack_test
