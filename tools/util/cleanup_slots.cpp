/*
 * Fills and frees the fixed table of clean-up actions, using each slot's atomic state to claim it
 * and to publish its paths.
 */
#include "util/cleanup_slots.h"

#include <cstring>

namespace fdipack_cli::platform {

namespace cleanup {
std::array<Slot, kSlots> g_slots;
}  // namespace cleanup

namespace {

bool Copy(cleanup::PathText& to, const std::filesystem::path& from) {
    const auto& text = from.native();
    // Equal length is refused too, since the terminating null needs a place: 4095 characters fit,
    // 4096 do not.
    if (text.size() >= to.size()) return false;
    std::memcpy(to.data(), text.c_str(), (text.size() + 1) * sizeof(text[0]));
    return true;
}

}  // namespace

int RegisterCleanup(CleanupAction action, const std::filesystem::path& path, const std::filesystem::path& restoreTo) {
    for (std::size_t i = 0; i < cleanup::kSlots; ++i) {
        auto& slot = cleanup::g_slots[i];
        int expected = 0;
        // Claimed with a placeholder state that no action has, filled, then published.
        if (!slot.state.compare_exchange_strong(expected, -1)) continue;
        if (!Copy(slot.path, path) || !Copy(slot.restoreTo, restoreTo)) {
            slot.state.store(0);
            return -1;
        }
        // Stored last, so a handler that sees a positive state finds both paths complete.
        slot.state.store(static_cast<int>(action) + 1);
        return static_cast<int>(i);
    }
    return -1;
}

void UnregisterCleanup(int slot) {
    // Accepts the -1 of a failed registration, so callers need not check.
    if (slot >= 0 && static_cast<std::size_t>(slot) < cleanup::kSlots)
        cleanup::g_slots[static_cast<std::size_t>(slot)].state.store(0);
}

}  // namespace fdipack_cli::platform
