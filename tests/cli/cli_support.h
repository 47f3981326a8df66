// Running the tool in-process and giving each test a folder of its own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "run.h"

namespace fdipack_cli_test {

struct ToolResult {
    int code = -1;
    std::string out;
    std::string err;
};

inline ToolResult RunTool(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    ToolResult result;
    result.code = fdipack_cli::RunFdipack(args, {out, err, false});
    result.out = out.str();
    result.err = err.str();
    return result;
}

// A fresh folder, removed with everything in it at the end of the test.
class TempFolder {
public:
    explicit TempFolder(const std::filesystem::path& base = std::filesystem::temp_directory_path()) {
        static std::mt19937_64 random{std::random_device{}()};
        for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
            const auto path = base / ("fdipack-cli-" + std::to_string(random()));
            if (std::filesystem::create_directory(path)) m_path = path;
        }
        if (m_path.empty()) throw std::runtime_error("cannot create a folder in " + base.string());
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

inline std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The --json document of a run that is to end with `expectedCode`.
inline nlohmann::json RunJson(const std::vector<std::string>& args, int expectedCode) {
    const auto result = RunTool(args);
    EXPECT_EQ(result.code, expectedCode) << result.out << result.err;
    return nlohmann::json::parse(result.out);
}

// The list row of the valid unit header of element `id`: its "position", "data_position", ...
inline nlohmann::json UnitRow(const std::string& image, int id) {
    const auto doc = RunJson({"list", "--json", image, "--id", std::to_string(id)}, 0);
    EXPECT_EQ(doc["units"].size(), 1u);
    return doc["units"][0];
}

// "0x0000FE96", as the tool writes offsets.
inline std::string Hex8(std::int64_t offset) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(offset));
    return text;
}

inline const std::filesystem::path kExamples = FDIPACK_EXAMPLES_DIR;
inline const std::vector<std::string> kFormats{"v2le", "v2be", "v5le", "v5be"};

inline std::filesystem::path ExampleImage(const std::string& format) {
    return kExamples / ("radio-" + format + ".img");
}

}  // namespace fdipack_cli_test
