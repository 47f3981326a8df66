// Runs a fuzz harness over files instead of under libFuzzer, so that the
// committed corpora replay as ordinary tests in every build. Arguments are files
// or folders (every regular file inside, sorted, is one input). With --slowest
// first, it also times each input and names the slowest (slowest_inputs.sh).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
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
    const bool timed = argc > 1 && std::string_view(argv[1]) == "--slowest";
    if (timed) ++first;
    std::size_t replayed = 0;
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
            const auto took = std::chrono::steady_clock::now() - start;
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
    return replayed == 0 ? 1 : 0;
}
