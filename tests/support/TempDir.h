#pragma once
// A fresh temporary directory for one test, removed with everything in it when the test ends.

#include <filesystem>
#include <string>
#include <vector>

namespace quarrytide {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return root; }
    std::filesystem::path operator/(const std::string& name) const { return root / name; }

private:
    std::filesystem::path root;
};

// Changes the working directory for the lifetime of the object.
class ScopedWorkingDirectory {
public:
    explicit ScopedWorkingDirectory(const std::filesystem::path& directory);
    ~ScopedWorkingDirectory();

private:
    std::filesystem::path previous;
};

std::string readWholeFile(const std::filesystem::path& path);
std::vector<unsigned char> readWholeBinaryFile(const std::filesystem::path& path);
void writeWholeFile(const std::filesystem::path& path, const std::string& content);

} // namespace quarrytide
