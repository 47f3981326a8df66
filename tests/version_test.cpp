#include <gtest/gtest.h>

#include <string>

#include <fdipack/version.h>

namespace {

// The generated header and the built library must agree; a stale header or a
// template with the wrong numbers shows up here first.
TEST(LibraryVersion, MatchesTheHeaderItWasBuiltWith) {
    EXPECT_STREQ(Kestrom::LibraryVersion(), FDIPACK_VERSION_STRING);
    EXPECT_EQ(Kestrom::LibraryVersionNumber(), static_cast<std::uint32_t>(FDIPACK_VERSION_NUMBER));
    EXPECT_EQ(std::string(FDIPACK_VERSION_STRING),
              std::to_string(FDIPACK_VERSION_MAJOR) + "." + std::to_string(FDIPACK_VERSION_MINOR) +
                  "." + std::to_string(FDIPACK_VERSION_PATCH));
    EXPECT_EQ(FDIPACK_VERSION_MAJOR, 1);
}

}  // namespace
