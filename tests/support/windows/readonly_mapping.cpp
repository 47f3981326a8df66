#include "support/readonly_mapping.h"

#include <windows.h>

namespace fdipack_test {

// Committed pages are zero-filled and take physical memory only when touched.
ReadOnlyMapping::ReadOnlyMapping(std::size_t size) {
    void* memory = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READONLY);
    if (!memory) return;
    m_data = static_cast<const std::uint8_t*>(memory);
    m_size = size;
}

ReadOnlyMapping::~ReadOnlyMapping() {
    if (m_data) VirtualFree(const_cast<std::uint8_t*>(m_data), 0, MEM_RELEASE);
}

}  // namespace fdipack_test
