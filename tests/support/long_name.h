// Output names as long as a file name may be, for the loops that run every
// command: an output's staging must not make its name longer.
#pragma once

#include <string>

namespace fdipack_test {

// `stem` padded to the longest file name there is (255 bytes) where a path
// may be that long.
inline std::string LongName(const std::string& stem, const std::string& extension) {
#if defined(_WIN32)
    return stem + extension;  // paths are limited to 260 characters
#else
    return stem + std::string(255 - stem.size() - extension.size(), '-') + extension;
#endif
}

}  // namespace fdipack_test
