// The clean-up actions registered for paths being staged, in a fixed table
// that a termination handler reads without allocating or locking.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <filesystem>

#include "util/platform.h"

namespace fdipack_cli::platform::cleanup {

inline constexpr std::size_t kSlots = 8;
// Room for a path and its terminating null, in the system's characters.
inline constexpr std::size_t kPathLength = 4096;
using PathText = std::array<std::filesystem::path::value_type, kPathLength>;

struct Slot {
    // 0 while free or being filled; the action plus one once the paths are in place.
    std::atomic<int> state{0};
    PathText path{};
    PathText restoreTo{};
};

static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the slot states");

extern std::array<Slot, kSlots> g_slots;

// Calls `act(action, slot)` for every registered action. The actions do not
// depend on each other's order: a file staged inside a staged folder is gone
// whichever of the two is removed first.
template <typename Act>
void ForEachRegistered(Act act) {
    for (std::size_t i = kSlots; i-- > 0;) {
        const int state = g_slots[i].state.load();
        if (state > 0) act(static_cast<CleanupAction>(state - 1), g_slots[i]);
    }
}

}  // namespace fdipack_cli::platform::cleanup
