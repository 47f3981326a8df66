// WriteJournal: the bytes that the insertions of one operation replaced, kept so
// that the operation can put the image back exactly as it was when it fails
// part-way (ElementWriter::RollBack). Each insertion records the bytes of its header
// slot and of its data before it writes them. Erased ranges, what insertions
// normally write over, are recorded as such, without their bytes.
#pragma once

#include <cstdint>
#include <vector>

namespace Kestrom {

template <class T>
class ElementWriter;

class WriteJournal {
public:
    WriteJournal() = default;

    bool Empty() const noexcept { return m_entries.empty(); }

private:
    template <class T>
    friend class ElementWriter;

    struct Entry {
        std::int64_t pos;    // in the image
        std::size_t first;   // of the old bytes in m_bytes, unless erased
        std::size_t size;
        bool erased;         // all 0xFF; nothing kept in m_bytes
    };
    std::vector<Entry> m_entries;
    std::vector<std::uint8_t> m_bytes;
};

}  // namespace Kestrom
