/*
 * Keeps one process-wide target descriptor and a GoogleTest listener that reads it at each failed
 * assertion. Setting the target installs the listener on the first call, and the listener writes
 * only while standard output leads somewhere else.
 */
#include "support/FailureEcho.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include <gtest/gtest.h>

namespace quarrytide {

namespace {
// Negative means no target is set, and the listener then writes nothing.
std::atomic<int> output { -1 };

// Compares what the descriptors refer to, not their numbers, so a dup of standard output counts as
// the same. If either fstat fails they count as different, and the text is echoed.
bool isSameFile(int first, int second)
{
    struct stat a { };
    struct stat b { };
    if (fstat(first, &a) != 0 || fstat(second, &b) != 0)
        return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_rdev == b.st_rdev;
}

void writeWhole(int descriptor, const std::string& text)
{
    // write may take only part of the text, so the loop resumes after the bytes already taken;
    // other errors than EINTR drop the rest.
    for (size_t done = 0; done < text.size();) {
        const ssize_t count = write(descriptor, text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        done += static_cast<size_t>(count);
    }
}

// Listens after GoogleTest's own printer: when the printer's text went into a capture, the same
// lines, in its form ("file:line: Failure" and the message), go to the program's output.
class Echo : public testing::EmptyTestEventListener {
public:
    void OnTestPartResult(const testing::TestPartResult& result) override
    {
        const int descriptor = output.load();
        if (!result.failed() || descriptor < 0 || isSameFile(STDOUT_FILENO, descriptor))
            return;
        std::string text = result.file_name() ? result.file_name() : "unknown file";
        if (result.line_number() >= 0)
            text += ":" + std::to_string(result.line_number());
        text += ": Failure\n";
        text += result.message();
        text += "\n(standard output was captured when this failure was reported)\n";
        writeWhole(descriptor, text);
    }
};
} // namespace

void echoFailuresTo(int descriptor)
{
    // The static's initialiser runs once, so repeated calls never append a second listener that
    // would double the text. GoogleTest owns the appended listener.
    static const bool installed = [] {
        testing::UnitTest::GetInstance()->listeners().Append(new Echo);
        return true;
    }();
    (void)installed;
    output = descriptor;
}

} // namespace quarrytide
