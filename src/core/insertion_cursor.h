// InsertionCursor: the list ends (ListEnds, header_list.h) that one write
// operation keeps across its many insertions, so that an insertion reads a
// block's header list from where the last one found it to end instead of from
// the block's first slot. An insertion made with the cursor writes a header
// into the first empty slot and data below the slot after it, which keeps the
// record exact, and takes the cursor along to the image's new stamp; any other
// write leaves it on an old stamp, and its next use starts afresh.
#pragma once

#include "core/header_list.h"

namespace Kestrom {

class InsertionCursor : public ListEnds {};

}  // namespace Kestrom
