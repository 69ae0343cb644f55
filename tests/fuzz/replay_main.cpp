// replay_main.cpp: the fuzz target entry point, run without libFuzzer.
// Usage: fuzz_replay_<target> FILE_OR_DIR...
// Feeds every file named, and every file inside every directory named (in
// name order, not recursive), to LLVMFuzzerTestOneInput once. A missing
// argument is an error, so that a renamed corpus cannot pass unnoticed.
// Exit status: 0 when every input ran, 1 on a usage or file error; a failed
// check inside the target aborts.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {

bool run_file(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "replay: unable to open %s\n", file.c_str());
        return false;
    }
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A copy of exactly the input's size, so that AddressSanitizer sees any
    // read past its end, as with libFuzzer.
    std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
    std::fprintf(stderr, "replay: %s (%zu bytes)\n", file.c_str(), data.size());
    std::fflush(stderr);
    // Never a null pointer, as with libFuzzer, even for an empty input.
    static const std::uint8_t empty = 0;
    LLVMFuzzerTestOneInput(data.empty() ? &empty : data.data(), data.size());
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE_OR_DIR...\n", argv[0]);
        return 1;
    }
    int inputs = 0;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path arg(argv[i]);
        std::error_code ec;
        if (std::filesystem::is_directory(arg, ec)) {
            std::vector<std::filesystem::path> files;
            for (const auto &entry : std::filesystem::directory_iterator(arg, ec))
                if (entry.is_regular_file()) files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            for (const auto &f : files) {
                if (!run_file(f)) return 1;
                ++inputs;
            }
        } else if (std::filesystem::is_regular_file(arg, ec)) {
            if (!run_file(arg)) return 1;
            ++inputs;
        } else {
            std::fprintf(stderr, "replay: no such file or directory: %s\n", argv[i]);
            return 1;
        }
    }
    std::printf("replayed %d inputs\n", inputs);
    return 0;
}
