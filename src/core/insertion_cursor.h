// InsertionCursor: where each block's header list was last found to end,
// kept by an operation across the many insertions of one write, so that an
// insertion reads from there instead of from the block's first slot.
//
// What it records is exact: every slot of a block before its recorded place is
// in use. An insertion made with the cursor writes a header into the first
// empty slot and data below the slot after it, which keeps that true, and
// takes the cursor along to the image's new stamp. Any other write leaves the
// cursor on an old stamp, and its next use starts afresh from the blocks' first
// slots. It holds one position per block.
#pragma once

#include <cstdint>
#include <vector>

namespace Kestrom {

template <class T>
class ElementWriter;

class InsertionCursor {
public:
    InsertionCursor() = default;

private:
    template <class T>
    friend class ElementWriter;

    std::uint64_t m_stamp = 0;
    // Per block: the slot from which its first empty slot is searched; -1 when unknown.
    std::vector<std::int32_t> m_searchFrom;
};

}  // namespace Kestrom
