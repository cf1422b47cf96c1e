#pragma once
// Counts the times a file is replaced by a rename into its folder (how replaceFile puts a new
// version in place), as the kernel reports them through inotify: a test learns how often a file
// was written without any hook in the program. The events wait in the kernel's queue until they
// are counted, so a count taken after the program has ended sees them all. The kernel folds an
// event into an unread one just like it, so the watch takes the move away from the temporary
// name too: two replacements in a row are never alike.

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace quarrytide {

class FileReplacements {
public:
    explicit FileReplacements(const std::filesystem::path& file)
        : name(file.filename().string())
        , descriptor(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
        EXPECT_GE(descriptor, 0) << "inotify";
        EXPECT_GE(inotify_add_watch(descriptor, folder.c_str(), IN_MOVED_FROM | IN_MOVED_TO), 0) << folder;
    }
    ~FileReplacements()
    {
        if (descriptor >= 0)
            ::close(descriptor);
    }
    FileReplacements(const FileReplacements&) = delete;
    FileReplacements& operator=(const FileReplacements&) = delete;

    // Replacements since the watch began.
    size_t count()
    {
        alignas(inotify_event) std::array<char, 64 * 1024> buffer;
        for (;;) {
            const ssize_t got = ::read(descriptor, buffer.data(), buffer.size());
            if (got <= 0)
                return seen;
            for (ssize_t at = 0; at < got;) {
                const auto* const event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
                if ((event->mask & IN_MOVED_TO) != 0 && event->len > 0 && name == event->name)
                    ++seen;
                EXPECT_EQ(event->mask & IN_Q_OVERFLOW, 0u) << "events were lost";
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    std::string name;
    int descriptor;
    size_t seen = 0;
};

} // namespace quarrytide
