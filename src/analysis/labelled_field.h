// One field of an on-flash record as an explanation of it shows it.
#pragma once

#include <cstddef>
#include <string>

namespace Kestrom::Analysis {

// Its offset in the record, width, name and meaning.
struct LabelledField {
    std::size_t offset = 0;
    std::size_t width = 0;
    std::string name;
    std::string meaning;
};

}  // namespace Kestrom::Analysis
