// Byte ranges [begin, end) taken one after another, and whether a new one
// overlaps any taken before: begin < other.end && other.begin < end, empty
// ranges included. Each question and each addition takes logarithmic time,
// however many ranges were taken.
#pragma once

#include <cstdint>
#include <iterator>
#include <map>
#include <set>

namespace Kestrom::Analysis {

class TakenRanges {
public:
    bool Overlaps(std::int64_t begin, std::int64_t end) const {
        if (begin < end) {
            const auto point = m_points.upper_bound(begin);
            if (point != m_points.end() && *point < end) return true;  // an empty range inside this one
        }
        // Nonempty taken ranges that overlap each other are kept joined, so the
        // last one starting before `end` (or before the point) ends last.
        const auto after = m_spans.lower_bound(begin < end ? end : begin);
        if (after == m_spans.begin()) return false;
        return std::prev(after)->second > begin;
    }

    void Take(std::int64_t begin, std::int64_t end) {
        if (begin >= end) {
            m_points.insert(begin);
            return;
        }
        // Join every span this one overlaps; spans that only touch it stay apart,
        // as an empty range at the point where they meet overlaps neither.
        auto first = m_spans.lower_bound(begin);
        if (first != m_spans.begin() && std::prev(first)->second > begin) --first;
        auto last = first;
        while (last != m_spans.end() && last->first < end) {
            begin = std::min(begin, last->first);
            end = std::max(end, last->second);
            ++last;
        }
        m_spans.erase(first, last);
        m_spans.emplace(begin, end);
    }

private:
    std::map<std::int64_t, std::int64_t> m_spans;  // begin -> end, nonempty, none overlapping another
    std::multiset<std::int64_t> m_points;           // the places of empty ranges
};

}  // namespace Kestrom::Analysis
