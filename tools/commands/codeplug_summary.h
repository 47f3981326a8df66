// The codeplug an image holds, summed up for info.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <fdipack/fdi.h>

namespace fdipack_cli {

struct CodeplugSummary {
    bool readable = false;
    std::string failure;  // why the read-out fails
    std::vector<std::pair<std::uint16_t, std::uint64_t>> blocks;  // id and size, in order
    std::uint64_t bytes = 0;
};

CodeplugSummary SummarizeCodeplug(Kestrom::IFDI& fdi);

}  // namespace fdipack_cli
