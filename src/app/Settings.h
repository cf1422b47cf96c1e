#pragma once
// The configuration of the running program and its settings file "quarrytide-<session>.conf":
// read at start-up, rewritten with every key of the session type after each change. Every write
// of the file goes through one background writer, so that writes never overlap and the file ends
// holding the latest values, whichever thread asked.

#include <cstdint>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <unordered_map>

#include "app/KeyActionMap.h"
#include "foundation/Result.h"
#include "foundation/TestHold.h"
#include "foundation/Utilities.h"

namespace quarrytide {

// A text setting that one thread may replace while others read it: readers get a copy taken
// under the lock, never a string half-way through being reassigned.
class SharedText {
public:
    explicit SharedText(std::string initial)
        : value(std::move(initial))
    {
    }
    SharedText(const SharedText&) = delete;
    SharedText& operator=(const SharedText&) = delete;

    std::string get() const
    {
        std::lock_guard lock(mutex);
        return value;
    }
    void set(std::string text)
    {
        std::lock_guard lock(mutex);
        value.swap(text);
    }
    SharedText& operator=(std::string text)
    {
        set(std::move(text));
        return *this;
    }
    friend std::ostream& operator<<(std::ostream& stream, const SharedText& text) { return stream << text.get(); }

private:
    mutable std::mutex mutex;
    std::string value;
};

class Settings {
public:
    std::string sessionType;
    // Keys this build does not use for this session type, written back so they survive.
    std::unordered_map<std::string, std::string> unrecognisedSettings;
    int32_t horizontalViewDistance = 16;
    int32_t verticalViewDistance = 16;
    int32_t fov = 70;
    int32_t cameraSensitivity = 10;
    int32_t godRaySamples = 40;
    int32_t framebufferResolution = 100;
    bool particleEffects = true;
    bool fxaa = true;
    bool ambientOcclusion = true;
    bool shadows = true;
    int32_t masterVolume = 100;
    TemperatureScale preferredTemperatureScale = TemperatureScale::Celsius;
    bool allowRegisterRequests = false;
    bool autoApproveRegisterRequests = false;
    // Read by the server's network threads while a "set" command may replace it.
    SharedText motto { "A Quarrytide server!" };
    int32_t serverPort = 14201;
    // Seconds; see HandshakeContext's greeting and request deadlines.
    int32_t greetingTimeLimit = 5;
    // Empty: the pool picks its size from the hardware.
    std::optional<int32_t> numAsyncThreads;
    bool devMode = false;
    bool validationLayers = false;
    KeyActionMap keyBindings;

    Settings() = default;
    ~Settings() = default;
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    // Reads the file of the running session's type, then saves. Without a session (nothing in
    // `quarrytide`) nothing is read or written and the values stay as they are.
    void init();
    // The same for the given session type name.
    void init(const std::string& sessionTypeName);
    // Stores one value; fails with the reason when it is refused. With keepUnrecognised, a key
    // this session type does not know is kept for the file.
    Result<void> set(const std::string& key, const std::string& value, bool keepUnrecognised);
    // Stores one value that a person typed (the "set" command): like set, and a view distance
    // outside the range a client shows is refused rather than kept.
    Result<void> setTyped(const std::string& key, const std::string& value);
    // A view distance setting within the range a client shows (1 to 126 chunks); a value outside
    // is logged as the client logs it: "The setting <key> = N is out of range; using M.".
    static int32_t viewDistanceInRange(const char* key, int32_t value);
    // A decimal setting within its key's range; a value outside is logged as the view distances
    // are, and the nearest end of the range used.
    static int32_t decimalInRange(const char* key, int32_t value);
    // Settings file lines that are refused with a line of their own in the log; the rest are
    // counted in one line, so that a damaged file does not flood the log.
    static constexpr size_t maxLoggedBadLines = 10;
    // The most bytes of a settings file that are read: a larger file (a line of any length, a
    // file filled by some fault), like anything but a regular file (a FIFO is never opened to
    // wait for a writer), is not read, but moved aside as "<file>.damaged" (then ".damaged.2",
    // ...) with an error and the settings screen's notice, and the settings keep their values.
    static constexpr uint64_t maxFileBytes = uint64_t(1) << 20;
    // Rewrites the whole file of `sessionType` and returns once it is written (or has failed,
    // which is logged): for the session's start and the threads that may wait for the disk.
    void save();
    // Hands the whole file's text to the background writer and returns at once; the saves asked
    // for while one waits fold into one write of the latest text. For the window's thread, which
    // never waits for the disk: a slider dragged over many values costs it no file write. The
    // session's end joins the writer after its last write, so the last values are kept.
    void saveInBackground();
    // Returns once every save asked for has been written (or has failed).
    static void waitForSaves();
    // While it says so, the background writer waits before each write (see
    // BackgroundFileWriter::setHold); a test looks at the program meanwhile.
    static void holdSaves(TestHold hold);
    // One comment block: an empty line, "# title.", and the description's lines if any.
    static void printComments(std::ostream& out, const std::string& title, const char* description);

    std::string getFileName() const;
    // What became of a settings file that init could not read (too large, not a regular file),
    // for the settings screen: where it was kept and that the settings kept their values. Empty
    // when the file was read or missing, and once a change of the settings has been saved. Any
    // thread.
    std::string getFileNotice() const;

private:
    // Moves the file that init cannot read aside and logs it; the text says what became of it.
    std::string keepFileAside(const std::string& fault);

    // A file that could not be read and could not be moved aside: it is not written over this run.
    bool fileLeftInPlace = false;
    mutable std::mutex noticeMutex;
    std::string fileNotice;
    // The text the file holds as far as this session knows: what init read, then what each save
    // handed over. A save of that same text writes nothing, so a start whose settings did not
    // change costs no write and no sync of the file. Empty when not known; not trusted once a
    // write of a settings file has failed since it was taken.
    std::mutex savedTextMutex;
    std::optional<std::string> savedText;
    uint64_t savedTextFailures = 0;
};

extern Settings settings;

} // namespace quarrytide
