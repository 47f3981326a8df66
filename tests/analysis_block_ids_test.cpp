// Codeplug block ids as text and back: two ASCII letters or digits by their
// characters, every other id by its number.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "analysis/block_ids.h"

namespace {

using namespace Kestrom::Analysis;

// The low byte is the first character. Each range of letters and digits is
// tried at both its ends and one past each.
TEST(BlockIds, OnlyTwoAsciiLettersOrDigitsAreShownByTheirCharacters) {
    const struct {
        std::uint16_t id;
        const char* text;
    } cases[] = {
        {0x5452, "RT"}, {0x3930, "09"}, {0x5A41, "AZ"}, {0x7A61, "az"},
        {0x412F, "0x412F"}, {0x413A, "0x413A"}, {0x4140, "0x4140"},  // '/', ':', '@' before 'A'
        {0x415B, "0x415B"}, {0x4160, "0x4160"}, {0x417B, "0x417B"},  // '[', '`', '{' after 'A'
        {0x2F41, "0x2F41"}, {0x7B41, "0x7B41"},                      // a character only in the high byte
        {0x2F2E, "0x2F2E"}, {0x0000, "0x0000"}, {0xFFFF, "0xFFFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(BlockIdText(c.id), c.text);
        EXPECT_EQ(IsBlockIdOfCharacters(c.id), std::string(c.text).size() == 2);
    }
}

// Any two characters are an id; longer text is a number after "0x" or "0X",
// whole, of at most four hex digits' value.
TEST(BlockIds, ParsingTakesTwoCharactersOrAWholeHexNumber) {
    const struct {
        const char* text;
        std::optional<std::uint16_t> id;
    } cases[] = {
        {"RT", 0x5452},        {"./", 0x2F2E},       {"0x", 0x7830},  // two characters, whatever they are
        {"0x5452", 0x5452},    {"0X2f2e", 0x2F2E},   {"0x0", 0x0000},   {"0xFFFF", 0xFFFF},
        {"0x10000", {}},       {"0x12G", {}},        {"0x-1", {}},
        {"0x123456789ABCDEF0123", {}},  // too large for any integer
        {"RTA", {}},  // the last character a hex digit, but no "0x" before it
        {"R", {}},             {"", {}},             {"0x 1", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseBlockId(c.text), c.id);
    }
}

}  // namespace
