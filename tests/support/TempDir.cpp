/*
 * Makes and removes directories on disk for tests, moves the process's working directory for a
 * scope, and reads or writes whole files as raw bytes. Both destructors pass an error_code, so a
 * filesystem error during cleanup is dropped instead of thrown.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quarrytide {

TempDir::TempDir()
{
    // mkdtemp replaces the six X's in place, so it needs a writable buffer; afterwards pattern
    // holds the real name.
    std::string pattern = (std::filesystem::temp_directory_path() / "quarrytide-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    root = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // A test may have taken the owner's rights from the root, and without them remove_all could
    // not list or delete its entries.
    std::filesystem::permissions(root, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(root, ignored);
}

ScopedWorkingDirectory::ScopedWorkingDirectory(const std::filesystem::path& directory)
    : previous(std::filesystem::current_path())
{
    // If this throws, the destructor does not run, and the working directory is still the previous
    // one.
    std::filesystem::current_path(directory);
}

ScopedWorkingDirectory::~ScopedWorkingDirectory()
{
    std::error_code ignored;
    std::filesystem::current_path(previous, ignored);
}

std::string readWholeFile(const std::filesystem::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream content;
    content << stream.rdbuf();
    return content.str();
}

std::vector<unsigned char> readWholeBinaryFile(const std::filesystem::path& path)
{
    const std::string content = readWholeFile(path);
    return { content.begin(), content.end() };
}

void writeWholeFile(const std::filesystem::path& path, const std::string& content)
{
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream << content;
}

} // namespace quarrytide
