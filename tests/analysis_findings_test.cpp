// Verify's findings: counted by severity, sorted by offset keeping the order
// of those at one offset, and the severities by name.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "analysis/findings.h"

namespace {

using namespace Kestrom::Analysis;

TEST(Findings, SortingByOffsetKeepsTheOrderOfThoseAtOneOffset) {
    // Enough findings at few offsets that a sort which is not stable reorders some.
    Findings findings;
    for (int i = 0; i < 60; ++i) findings.Error((i * 7) % 3, "check", std::to_string(i));
    findings.SortByOffset();
    std::vector<std::string> expected;
    for (int offset = 0; offset < 3; ++offset)
        for (int i = 0; i < 60; ++i)
            if ((i * 7) % 3 == offset) expected.push_back(std::to_string(i));
    std::vector<std::string> sorted;
    for (const auto& f : findings.All()) sorted.push_back(f.message);
    EXPECT_EQ(sorted, expected);
}

TEST(Findings, EachSeverityIsCountedAndNamed) {
    Findings findings;
    findings.Error(30, "a", "e");
    findings.Warning(20, "b", "w1");
    findings.Warning(10, "b", "w2");
    findings.Notice(0, "c", "n");
    EXPECT_EQ(findings.Count(Severity::Error), 1u);
    EXPECT_EQ(findings.Count(Severity::Warning), 2u);
    EXPECT_EQ(findings.Count(Severity::Notice), 1u);
    std::vector<std::string> names;
    for (const auto& f : findings.All()) names.push_back(std::string(SeverityName(f.severity)) + " " + f.message);
    EXPECT_EQ(names, (std::vector<std::string>{"error e", "warning w1", "warning w2", "notice n"}));

    for (const auto severity : {Severity::Error, Severity::Warning, Severity::Notice})
        EXPECT_EQ(ParseSeverityName(SeverityName(severity)), severity) << SeverityName(severity);
    EXPECT_EQ(ParseSeverityName("fatal"), std::nullopt);
    EXPECT_EQ(ParseSeverityName(""), std::nullopt);
}

}  // namespace
