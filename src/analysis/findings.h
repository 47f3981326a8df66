// What the checks of an image found: each finding with its severity, the image offset it is
// about and a message.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fdipack/analysis.h>

namespace Kestrom::Analysis {

// The public ones: a host reads the findings the tool prints.
using Kestrom::Finding;
using Kestrom::Severity;
using Kestrom::SeverityName;

// Collects findings in the order the checks report them; they are put in image order only when
// SortByOffset is called.
class Findings {
public:
    void Error(std::int64_t offset, std::string check, std::string message) {
        m_all.push_back({Severity::Error, offset, std::move(check), std::move(message)});
    }
    void Warning(std::int64_t offset, std::string check, std::string message) {
        m_all.push_back({Severity::Warning, offset, std::move(check), std::move(message)});
    }
    void Notice(std::int64_t offset, std::string check, std::string message) {
        m_all.push_back({Severity::Notice, offset, std::move(check), std::move(message)});
    }

    // Refers to the live list: adding a finding can invalidate iterators and references into it,
    // and sorting reorders what they see.
    const std::vector<Finding>& All() const noexcept { return m_all; }
    void SortByOffset() {
        // The sort is stable, so findings at one offset stay in the order they were reported.
        std::stable_sort(m_all.begin(), m_all.end(), [](const Finding& a, const Finding& b) { return a.offset < b.offset; });
    }
    std::size_t Count(Severity severity) const {
        std::size_t n = 0;
        for (const auto& f : m_all) n += f.severity == severity ? 1 : 0;
        return n;
    }

private:
    std::vector<Finding> m_all;
};

// Compares with SeverityName's own text, which keeps the two functions inverse. The match is
// exact: "error" gives Severity::Error, while "Error" or an empty name gives nothing.
inline std::optional<Severity> ParseSeverityName(std::string_view name) {
    for (const auto severity : {Severity::Error, Severity::Warning, Severity::Notice})
        if (name == SeverityName(severity)) return severity;
    return std::nullopt;
}

}  // namespace Kestrom::Analysis
