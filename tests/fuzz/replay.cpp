// replay PATH...: runs a fuzz target's checks over saved inputs, as the
// fuzzer runs them: each file named, and every file in each folder named.
// A broken check aborts, as it does under the fuzzer. Built with any
// compiler, so that the ordinary test run replays every crash once saved.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv)
{
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path = argv[i];
        if (std::filesystem::is_directory(path)) {
            for (const auto& entry : std::filesystem::directory_iterator(path))
                inputs.push_back(entry.path());
        } else {
            inputs.push_back(path);
        }
    }
    std::sort(inputs.begin(), inputs.end());
    for (const auto& path : inputs) {
        std::string bytes;
        std::FILE* file = std::fopen(path.string().c_str(), "rb");
        char chunk[4096];
        for (std::size_t got = 1; file != nullptr && got > 0;) {
            got = std::fread(chunk, 1, sizeof chunk, file);
            bytes.append(chunk, got);
        }
        if (file == nullptr || std::ferror(file) != 0 || std::fclose(file) != 0) {
            static_cast<void>(std::fprintf(stderr, "replay: cannot read %s\n", path.string().c_str()));
            return 1;
        }
        // On standard error, unbuffered: a broken check aborts right after it.
        static_cast<void>(std::fprintf(stderr, "replaying %s\n", path.string().c_str()));
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    static_cast<void>(std::printf("replayed %zu inputs\n", inputs.size()));
    // A folder that holds nothing, or a path that is not there, replays nothing: say so.
    return inputs.empty() ? 1 : 0;
}
