/*
 * Backs the range with a private anonymous mapping that asks for no swap; if mmap fails, the null
 * and zero defaults stay and nothing is unmapped.
 */
#include "support/readonly_mapping.h"

#include <sys/mman.h>

namespace fdipack_test {

ReadOnlyMapping::ReadOnlyMapping(std::size_t size) {
    void* memory = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED) return;
    m_data = static_cast<const std::uint8_t*>(memory);
    m_size = size;
}

ReadOnlyMapping::~ReadOnlyMapping() {
    if (m_data) munmap(const_cast<std::uint8_t*>(m_data), m_size);
}

}  // namespace fdipack_test
