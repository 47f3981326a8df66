// The bad-input loop: 600 copies of the example images and of an image whose
// map record joins two blocks of one id, each with one byte changed at random
// (a fixed header's field, say, that then disagrees with the map), through
// every command, with and without --json. Each run
// ends with an exit code from 0 to 4, each --json document parses, and none
// runs longer than 5 s of processor time (a watchdog aborts the test with the
// command that hangs; processor time, so that a loaded machine that leaves
// the test waiting is not taken for a hang). Under the asan preset this shows that no such image makes the tool
// crash or trip a sanitizer.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli_support.h"
#include "support/joined_codeplug.h"
#include "test_system.h"
#include "support/long_name.h"

namespace fdipack_cli_test {
namespace {

using namespace std::chrono_literals;

// Aborts the process when one command runs longer than the limit, counted in
// the processor time of the thread that made the watchdog.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : m_limit(limit), m_thread([this] { Watch(); }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    void Start(std::string what) {
        std::lock_guard lock(m_mutex);
        m_what = std::move(what);
        m_started = Now();
        m_running = true;
    }
    void Stop() {
        std::lock_guard lock(m_mutex);
        m_running = false;
    }

private:
    std::chrono::nanoseconds Now() const { return m_clock.Now(); }

    void Watch() {
        std::unique_lock lock(m_mutex);
        while (!m_done) {
            m_wake.wait_for(lock, 250ms);
            if (m_running && Now() - m_started > m_limit) {
                std::fprintf(stderr, "hangs for more than %lld s: fdipack %s\n",
                             static_cast<long long>(m_limit.count()), m_what.c_str());
                std::abort();
            }
        }
    }

    std::chrono::seconds m_limit;
    ThreadCpuClock m_clock;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::string m_what;
    std::chrono::nanoseconds m_started{0};
    bool m_running = false;
    bool m_done = false;
    std::thread m_thread;
};

// Memory where the system has it: every output is synced to disk before it is
// renamed into place, which would make this loop wait on the disk for minutes.
std::filesystem::path ScratchBase() {
    std::error_code ec;
    return std::filesystem::is_directory("/dev/shm", ec) ? std::filesystem::path("/dev/shm")
                                                          : std::filesystem::temp_directory_path();
}

using fdipack_test::LongName;

TEST(BadInput, OneChangedByteInEachOf600ImagesThroughEveryCommand) {
    constexpr int kImages = 600;
    std::mt19937 random(20261224);
    std::vector<std::vector<std::uint8_t>> originals;
    for (const auto& format : kFormats) originals.push_back(ReadBytes(ExampleImage(format)));
    originals.push_back(fdipack_test::JoinedCodeplugImage()->FDIRawStream());
    Watchdog watchdog(5s);
    TempFolder temp(ScratchBase());
    const auto image = (temp / "image.img").string();
    const auto svg = (temp / LongName("map", ".svg")).string();
    const auto unpacked = (temp / LongName("unpacked", "")).string();
    const auto salvaged = (temp / LongName("salvaged", "")).string();
    const auto packed = (temp / LongName("packed", ".img")).string();
    const auto example = (kExamples / "codeplug").string();

    int failures = 0;
    const auto run = [&](std::vector<std::string> args, bool json) {
        if (json) args.push_back("--json");
        std::string line;
        for (const auto& arg : args) line += arg + " ";
        watchdog.Start(line);
        const auto result = RunTool(args);
        watchdog.Stop();
        const bool parses = !json || !nlohmann::json::parse(result.out, nullptr, false).is_discarded();
        if (result.code < 0 || result.code > 4 || !parses) {
            ADD_FAILURE() << line << ": exit code " << result.code << (parses ? "" : ", --json does not parse") << "\n"
                          << result.err;
            ++failures;
        }
        return result.code;
    };

    for (int i = 0; i < kImages && failures < 10; ++i) {
        auto bytes = originals[static_cast<std::size_t>(i) % originals.size()];
        const std::size_t at = random() % bytes.size();
        bytes[at] = static_cast<std::uint8_t>(bytes[at] ^ (1 + random() % 255));
        WriteBytes(temp / "image.img", bytes);
        const std::string block = std::to_string(at / 65536);
        std::filesystem::remove_all(unpacked);
        for (const bool json : {false, true}) {
            run({"info", image}, json);
            run({"list", image}, json);
            run({"map", image}, json);
            run({"map", image, "--svg", svg, "--force"}, json);
            run({"dump", image, "--block", block}, json);
            run({"dump", image, "--element", "1"}, json);
            run({"verify", image}, json);
            run({"verify", image, "--strict"}, json);
            run({"diff", image, example}, json);
            run({"unpack", image, "-o", salvaged, "--salvage", "--force"}, json);
            const int unpackedCode = run({"unpack", image, "-o", unpacked, "--force"}, json);
            if (unpackedCode == 0) {
                run({"pack", unpacked, "-o", packed, "--force"}, json);
                run({"diff", packed, unpacked}, json);
            }
        }
    }
}

}  // namespace
}  // namespace fdipack_cli_test
