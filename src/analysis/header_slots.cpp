/*
 * Turns a slot's status into the word shown for it; a value outside the enumeration also reads
 * "unknown".
 */
#include "analysis/header_slots.h"

namespace Kestrom::Analysis {

std::string SlotStatusName(SlotStatus status) {
    switch (status) {
        case SlotStatus::Valid: return "valid";
        case SlotStatus::Invalid: return "invalid";
        case SlotStatus::NotUsed: return "not-used";
        case SlotStatus::Unknown: break;
    }
    return "unknown";
}

}  // namespace Kestrom::Analysis
