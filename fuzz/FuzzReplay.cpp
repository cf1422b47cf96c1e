// The main of a fuzz target built without libFuzzer: feeds the target's seeds and then every saved
// input named on the command line (files, or directories of them) to LLVMFuzzerTestOneInput, once
// each, and fails when nothing was fed. Arguments that start with '-' are libFuzzer's options and
// are skipped, so one command line serves both builds.
//
//   fuzz_<name> [--write-seeds <dir>] [<input file or directory>...]
//
// --write-seeds writes the seeds as files into the directory (for libFuzzer to start from) and ends.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "FuzzSupport.h"

namespace {

using quarrytide::fuzz::Bytes;

bool readInput(const std::filesystem::path& path, Bytes& bytes)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

int writeSeeds(const std::filesystem::path& directory)
{
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) {
        std::fprintf(stderr, "Cannot create %s: %s\n", directory.c_str(), error.message().c_str());
        return 1;
    }
    const std::vector<Bytes> seeds = quarrytide::fuzz::seeds();
    for (size_t i = 0; i < seeds.size(); ++i) {
        const std::filesystem::path path = directory / ("seed-" + std::to_string(i));
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(seeds[i].data()), static_cast<std::streamsize>(seeds[i].size()));
        if (!file) {
            std::fprintf(stderr, "Cannot write %s\n", path.c_str());
            return 1;
        }
    }
    std::printf("Wrote %zu seeds into %s\n", seeds.size(), directory.c_str());
    return 0;
}

// The regular files of a directory in name order, so that a failure repeats in the same place.
std::vector<std::filesystem::path> filesIn(const std::filesystem::path& directory)
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        if (entry.is_regular_file())
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--write-seeds") == 0)
        return writeSeeds(argv[2]);

    size_t fed = 0;
    for (const Bytes& seed : quarrytide::fuzz::seeds()) {
        LLVMFuzzerTestOneInput(seed.data(), seed.size());
        ++fed;
    }
    const size_t seedCount = fed;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-')
            continue;
        const std::filesystem::path argument = argv[i];
        std::vector<std::filesystem::path> inputs;
        if (std::filesystem::is_directory(argument))
            inputs = filesIn(argument);
        else
            inputs.push_back(argument);
        for (const auto& path : inputs) {
            Bytes bytes;
            if (!readInput(path, bytes)) {
                std::fprintf(stderr, "Cannot read %s\n", path.c_str());
                return 1;
            }
            std::printf("Replaying %s (%zu bytes)\n", path.c_str(), bytes.size());
            std::fflush(stdout);
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
            ++fed;
        }
    }
    std::printf("Fed %zu inputs: %zu seeds, %zu saved\n", fed, seedCount, fed - seedCount);
    return fed == 0 ? 1 : 0;
}
