// The codeplug an image reads out, also in the formats other than the one it
// was opened in: a format whose read-out is empty while another's is not is
// probably the wrong one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <fdipack/fdi.h>

#include "analysis/image_format.h"

namespace Kestrom::Analysis {

// The library's read-out of the codeplug, through its packer; its failure
// (CCustomException) passes through.
CodeplugBlockList ReadCodeplug(IFDI& image);

struct FormatReadout {
    ImageFormat format;
    std::size_t blocks = 0;  // codeplug blocks read out
};

// The formats other than `opened` that open `bytes` and read out a codeplug of
// at least one block, in the order of kAllFormats. One of them is open at a time.
std::vector<FormatReadout> OtherFormatsWithACodeplug(std::span<const std::uint8_t> bytes, ImageFormat opened);

// The same for the bytes of an open image, read in place.
std::vector<FormatReadout> OtherFormatsWithACodeplug(IFDI& image, ImageFormat opened);

}  // namespace Kestrom::Analysis
