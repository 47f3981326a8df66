// Runs a fuzz harness over files instead of under libFuzzer, so that the
// committed corpora replay as ordinary tests in every build. Arguments are files
// or folders (every regular file inside, sorted, is one input). Options come
// first: --slowest names the slowest input (slowest_inputs.sh); --limit-ms N
// fails the replay when an input takes longer than N milliseconds, since a
// slow input is a fault like a crash.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<std::filesystem::path> InputsOf(const std::filesystem::path& path) {
    std::vector<std::filesystem::path> inputs;
    if (std::filesystem::is_directory(path)) {
        for (const auto& entry : std::filesystem::directory_iterator(path))
            if (entry.is_regular_file()) inputs.push_back(entry.path());
        std::sort(inputs.begin(), inputs.end());
    } else {
        inputs.push_back(path);
    }
    return inputs;
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    bool timed = false;
    std::chrono::duration<double, std::milli> limit{0};
    for (; first < argc && std::string_view(argv[first]).starts_with("--"); ++first) {
        const std::string_view option = argv[first];
        if (option == "--slowest") {
            timed = true;
        } else if (option == "--limit-ms" && first + 1 < argc) {
            limit = std::chrono::duration<double, std::milli>(std::stod(argv[++first]));
        } else {
            std::fprintf(stderr, "unknown option: %s\n", argv[first]);
            return 2;
        }
    }
    std::size_t replayed = 0;
    std::size_t tooSlow = 0;
    std::chrono::duration<double, std::milli> slowest{0};
    std::filesystem::path slowestInput;
    for (int i = first; i < argc; ++i) {
        if (!std::filesystem::exists(argv[i])) {
            std::fprintf(stderr, "no such input: %s\n", argv[i]);
            return 2;
        }
        for (const auto& input : InputsOf(argv[i])) {
            std::ifstream file(input, std::ios::binary);
            const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                                  std::istreambuf_iterator<char>());
            const auto start = std::chrono::steady_clock::now();
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            if (limit.count() > 0 && took > limit) {
                std::fprintf(stderr, "%s took %.1f ms, more than %.0f ms\n", input.string().c_str(), took.count(), limit.count());
                ++tooSlow;
            }
            if (took > slowest) {
                slowest = took;
                slowestInput = input;
            }
            ++replayed;
        }
    }
    std::printf("replayed %zu inputs\n", replayed);
    if (timed && replayed != 0)
        std::printf("slowest %.1f ms %s\n", slowest.count(), slowestInput.string().c_str());
    return replayed == 0 || tooSlow != 0 ? 1 : 0;
}
