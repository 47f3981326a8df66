// ElementFault in words: why the look-up refused an element, with the values
// that decided it. The look-up fills the fault; this only words it, so every
// report of a refused element (verify, salvage, the directory, the errors of
// ReadElement) reads the same.
#pragma once

#include <cstdint>
#include <string>

#include <fdipack/elements.h>

namespace Kestrom {

// "it is stored more than once (valid single-instance units at 0x00000008 and
// 0x00000010)"; says how many faults there were in all when more than one.
std::string DescribeElementFault(const ElementFault& fault);

// "element 0x0100 type 1", the way every message names an element.
std::string ElementName(std::uint64_t id, std::uint64_t type);

// "single-instance", "multi-instance", "fragmented".
const char* ElementFormName(ElementForm form) noexcept;

}  // namespace Kestrom
