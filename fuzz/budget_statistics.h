// How many inputs a harness checked, and on how many a walk budget left
// comparisons out; printed when the run ends, so that no input passes for
// checked in full when it was not.
#pragma once

#include <cstdint>
#include <cstdio>

namespace fdipack_fuzz {

class BudgetStatistics {
public:
    // Printed as "<harness>: N inputs, M <cutWording> (walk budget)".
    BudgetStatistics(const char* harness, const char* cutWording) : m_harness(harness), m_cutWording(cutWording) {}
    BudgetStatistics(const BudgetStatistics&) = delete;
    BudgetStatistics& operator=(const BudgetStatistics&) = delete;

    ~BudgetStatistics() {
        if (m_inputs != 0)
            std::fprintf(stderr, "%s: %llu inputs, %llu %s (walk budget)\n", m_harness,
                         static_cast<unsigned long long>(m_inputs), static_cast<unsigned long long>(m_cut), m_cutWording);
    }

    void Count(bool cut) {
        ++m_inputs;
        if (cut) ++m_cut;
    }

private:
    const char* m_harness;
    const char* m_cutWording;
    std::uint64_t m_inputs = 0;
    std::uint64_t m_cut = 0;
};

}  // namespace fdipack_fuzz
