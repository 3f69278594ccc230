// Runs a fuzz target over every file of its input folders (FUZZ_INPUTS, ':'-separated): the
// seed corpus and the inputs that once made it crash or break a property. A broken property
// aborts, which fails the test with the file's name printed before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputFiles() {
    std::vector<fs::path> files;
    const std::string_view folders = FUZZ_INPUTS;
    std::size_t at = 0;
    while (at <= folders.size()) {
        const std::size_t end = std::min(folders.find(':', at), folders.size());
        const fs::path folder(folders.substr(at, end - at));
        if (fs::is_directory(folder))
            for (const auto& entry : fs::directory_iterator(folder))
                if (entry.is_regular_file()) files.push_back(entry.path());
        at = end + 1;
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(FuzzReplay, EveryKeptInputPasses) {
    const std::vector<fs::path> files = inputFiles();
    ASSERT_FALSE(files.empty()) << "no inputs under " << FUZZ_INPUTS;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        std::ifstream in(file, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::fprintf(stderr, "replay %s\n", file.c_str());
        EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                  0);
    }
}

}  // namespace
