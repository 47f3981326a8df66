// A table for people: columns aligned, numbers to the right.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace fdipack_cli {

class TextTable {
public:
    enum class Align { Left, Right };

    // One column per heading; `align` gives each column's alignment.
    TextTable(std::vector<std::string> headings, std::vector<Align> align);

    void AddRow(std::vector<std::string> cells);
    void Print(std::ostream& out, const std::string& indent = "") const;

private:
    std::vector<std::string> m_headings;
    std::vector<Align> m_align;
    std::vector<std::vector<std::string>> m_rows;
};

}  // namespace fdipack_cli
