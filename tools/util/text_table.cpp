/*
 * Collects rows of text and prints them under their headings in padded columns. The constructor
 * and AddRow refuse a wrong number of entries, so Print can index widths, alignments and cells by
 * column without checking.
 */
#include "util/text_table.h"

#include <algorithm>
#include <stdexcept>

namespace fdipack_cli {

TextTable::TextTable(std::vector<std::string> headings, std::vector<Align> align)
    : m_headings(std::move(headings)), m_align(std::move(align)) {
    // Compares the members, as the parameters have been moved from by now.
    if (m_align.size() != m_headings.size()) throw std::logic_error("a table needs one alignment per column");
}

void TextTable::AddRow(std::vector<std::string> cells) {
    if (cells.size() != m_headings.size()) throw std::logic_error("a table row needs one cell per column");
    m_rows.push_back(std::move(cells));
}

void TextTable::Print(std::ostream& out, const std::string& indent) const {
    std::vector<std::size_t> width(m_headings.size());
    for (std::size_t c = 0; c < m_headings.size(); ++c) {
        width[c] = m_headings[c].size();
        for (const auto& row : m_rows) width[c] = std::max(width[c], row[c].size());
    }
    const auto printRow = [&](const std::vector<std::string>& cells) {
        std::string line = indent;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            // Cannot wrap below zero, as width[c] is the largest size in the column, heading
            // included.
            const std::string pad(width[c] - cells[c].size(), ' ');
            if (c > 0) line += "  ";
            // At width 4, "ab" becomes "  ab" on the right and "ab  " on the left.
            line += m_align[c] == Align::Right ? pad + cells[c] : cells[c] + pad;
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out << line << '\n';
    };
    printRow(m_headings);
    for (const auto& row : m_rows) printRow(row);
}

}  // namespace fdipack_cli
