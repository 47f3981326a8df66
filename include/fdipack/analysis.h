// What the checks of an image find, for hosts that check images themselves:
// the blocks at a glance, the element directory and every finding, from one
// pass over the image.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fdipack/elements.h>
#include <fdipack/export.h>
#include <fdipack/fdi.h>

namespace Kestrom {

// Errors fail a check of the image; warnings fail a strict one; notices say
// what the image is without faulting it (no codeplug, for one).
enum class Severity : std::int32_t { Error = 0, Warning = 1, Notice = 2 };

struct Finding {
    Severity severity = Severity::Error;
    std::int64_t offset = 0;  // the image byte it is about
    std::string check;        // which check: "unit-header", "look-up", "checksum", "free-space", ...
    std::string message;
    bool operator==(const Finding&) const = default;
};

// One flash block: its state and how much of it is free.
struct FlashBlockSurvey {
    std::uint64_t index = 0;  // the physical block, from 0
    std::optional<std::uint64_t> logicalNumber;  // none when erased
    std::string state;       // "write", "updating", "erasing", "recover" or "free"
    bool inUse = false;      // the engine reads and writes only blocks in use
    std::uint64_t unitHeaders = 0;  // non-empty header slots
    std::uint64_t usedBytes = 0;
    std::uint64_t freeBytes = 0;     // between the end of the header list and the last header's data
    double freePercent = 100.0;
    bool belowFreeSpaceLine = false;  // under 40 % free: the radio has little room left to write
    bool operator==(const FlashBlockSurvey&) const = default;
};

struct ImageReport {
    std::vector<FlashBlockSurvey> blocks;
    std::vector<ElementEntry> elements;  // as ListElements gives them
    std::vector<Finding> findings;       // in the order of their offsets
};

// Every check of the image, the findings in the order of their offsets. Only
// reads the image; damage gives findings, never an exception (misuse and
// allocation failure throw CCustomException, as ListElements does). An image
// of a version other than V2x and V5x gives no findings.
FDIPACK_EXPORT std::vector<Finding> Verify(IFDI& fdi);

// The blocks, the element directory and the findings, from one pass.
FDIPACK_EXPORT ImageReport AnalyseImage(IFDI& fdi);

// "error", "warning", "notice"
FDIPACK_EXPORT const char* SeverityName(Severity severity);

}  // namespace Kestrom
