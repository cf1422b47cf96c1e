/*
 * Keeps the settings through one table of keys, which drives parsing, range checks and the layout
 * of the file. init() fixes the session type, feeds the file's lines to set() and saves the
 * result; setTyped() puts a range check in front of the same set(). A save builds the whole file
 * text and hands it to one background writer, unless that text was the last one handed over and no
 * write has failed since. The session type must be set first, because it selects both the file and
 * the keys that are known.
 */
#include "app/Settings.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>
#include <sstream>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "app/QuarrytideSession.h"
#include "foundation/Async.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/Utilities.h"
#include "storage/BackgroundFileWriter.h"
#include "storage/DamagedCopies.h"
#include "view/ChunkWindow.h"
#include "view/WorldRenderSettings.h"

namespace quarrytide {

Settings settings;

namespace {
// Which session types know a key. The developer tool is neither client nor server, so it has only
// the keys marked All.
enum class Scope { All, Client, Server };

// Settings files whose write failed so far: a save of the text that a failed write held writes
// it again.
std::atomic<uint64_t> settingsWriteFailures { 0 };

// Built at first use and shared by every Settings object. The failure count raised here is what
// makes the next save repeat a text whose write failed.
BackgroundFileWriter& settingsWriter()
{
    static BackgroundFileWriter writer([](const std::string&, const std::string& error) {
        ++settingsWriteFailures;
        Log::error(formatString("Failed to write the settings file: $+", error));
    });
    return writer;
}

// How a key's value is read and written.
enum class ValueForm { Decimal, OnOff, YesNo, TemperatureScaleName, Text, AsyncThreads, KeyBindings };

// The numbers a setting takes. A value from the file outside them is kept and brought into range
// where it is used, with a warning there; a typed one is refused.
struct Range {
    // The defaults span all of int32_t, which stands for no limit.
    int32_t low = std::numeric_limits<int32_t>::min();
    int32_t high = std::numeric_limits<int32_t>::max();
    // Starts with a space, because setTyped() puts it straight after the number, as in "1 to 60
    // seconds".
    const char* unit = "";

    // One narrowed end is enough: framebufferResolution has only a lower one.
    bool isLimited() const
    {
        return low != std::numeric_limits<int32_t>::min() || high != std::numeric_limits<int32_t>::max();
    }
    bool holds(int32_t value) const { return value >= low && value <= high; }
    // "from 1 to 126", or "of at least 1" without an upper end.
    std::string text() const
    {
        // A range with no limit at all takes the other form and names both ends of int32_t.
        if (high == std::numeric_limits<int32_t>::max() && isLimited())
            return formatString("of at least $+", low);
        return formatString("from $+ to $+", low, high);
    }
};

// The form decides which member pointer a row needs: Decimal rows must set "decimal", OnOff and
// YesNo rows must set "flag", since set() and formatValue() use them without a null check. Rows of
// the other forms leave both null, and their members are named in those two switches.
struct SettingKey {
    const char* key;
    Scope scope;
    ValueForm form;
    const char* title;
    const char* description; // null: the block has only its title
    int32_t Settings::*decimal = nullptr;
    bool Settings::*flag = nullptr;
    Range range {};
};

constexpr Range viewDistances { ChunkWindow::minViewDistance, ChunkWindow::maxViewDistance, " chunks" };

// Every key, in the order the file lists them.
const SettingKey settingKeys[] = {
    { "horizontalViewDistance", Scope::All, ValueForm::Decimal, "Horizontal viewing distance",
        "The horizontal viewing distance, in chunks.", &Settings::horizontalViewDistance, nullptr, viewDistances },
    { "verticalViewDistance", Scope::All, ValueForm::Decimal, "Vertical viewing distance",
        "The vertical viewing distance, in chunks.", &Settings::verticalViewDistance, nullptr, viewDistances },
    { "fov", Scope::Client, ValueForm::Decimal, "Field of view", "The vertical field of view, in degrees.",
        &Settings::fov, nullptr, { WorldRenderSettings::minFov, WorldRenderSettings::maxFov, " degrees" } },
    { "cameraSensitivity", Scope::Client, ValueForm::Decimal, "Camera sensitivity",
        "Controls how fast the camera moves when the mouse is moved.", &Settings::cameraSensitivity },
    { "godRaySamples", Scope::Client, ValueForm::Decimal, "God ray samples",
        "Higher values produce higher-quality god rays, but can hurt performance.", &Settings::godRaySamples },
    { "framebufferResolution", Scope::Client, ValueForm::Decimal, "Game resolution",
        "The resolution of the game, as % of the screen size.", &Settings::framebufferResolution, nullptr,
        { WorldRenderSettings::minFramebufferResolution, std::numeric_limits<int32_t>::max(), " percent" } },
    { "particleEffects", Scope::Client, ValueForm::OnOff, "Particle effects",
        "Controls whether particle effects such as flames are on or off.", nullptr, &Settings::particleEffects },
    { "fxaa", Scope::Client, ValueForm::OnOff, "Anti-aliasing (FXAA)",
        "Controls whether anti-aliasing via FXAA should be enabled.", nullptr, &Settings::fxaa },
    { "ambientOcclusion", Scope::Client, ValueForm::OnOff, "Ambient occlusion",
        "Controls whether ray-based ambient occlusion should be enabled.", nullptr, &Settings::ambientOcclusion },
    { "shadows", Scope::Client, ValueForm::OnOff, "Shadows", "Controls whether shadows are enabled.", nullptr,
        &Settings::shadows },
    { "masterVolume", Scope::Client, ValueForm::Decimal, "Master volume", nullptr, &Settings::masterVolume },
    { "preferredTemperatureScale", Scope::Client, ValueForm::TemperatureScaleName, "Temperature scale",
        "Controls which units to use when showing temperatures." },
    { "allowRegisterRequests", Scope::Server, ValueForm::YesNo, "Allow registration requests",
        "Whether or not new users should be able to request accounts.", nullptr, &Settings::allowRegisterRequests },
    { "autoApproveRegisterRequests", Scope::Server, ValueForm::YesNo, "Auto-approve registration requests",
        "Whether or not new account requests should be immediately accepted without admin approval.", nullptr,
        &Settings::autoApproveRegisterRequests },
    { "motto", Scope::Server, ValueForm::Text, "Server motto",
        "The motto displayed to users who ping the server, e.g. on the multiplayer screen.\n"
        "Maximum 32 characters." },
    { "serverPort", Scope::Server, ValueForm::Decimal, "The port number on which the server should listen", nullptr,
        &Settings::serverPort, nullptr, { 0, 65535 } },
    { "greetingTimeLimit", Scope::Server, ValueForm::Decimal, "Greeting time limit",
        "How long, in seconds, a connecting client may take to send its greeting and its request,\n"
        "and the longest its login waits for its turn while many others connect.",
        &Settings::greetingTimeLimit, nullptr, { 1, 60, " seconds" } },
    { "numAsyncThreads", Scope::All, ValueForm::AsyncThreads, "Number of threads in the async pool",
        "Async threads perform work such as loading and generating chunks.\n"
        "However, too many async threads can cause unnecessary load on the CPU and slow down the game.\n"
        "\n"
        "You can set this to 'auto' to make the game automatically decide this number based on your hardware.\n"
        "It is recommended that you leave this as 'auto' unless you have some special requirements.",
        nullptr, nullptr, { 1, maxAsyncThreads } },
    { "devMode", Scope::All, ValueForm::OnOff, "Dev mode",
        "Enables some developer features useful for debugging and/or cheating.", nullptr, &Settings::devMode },
    { "validationLayers", Scope::Client, ValueForm::OnOff, "Validation layers",
        "Whether Vulkan validation layers should be enabled.", nullptr, &Settings::validationLayers },
    { "keyBindings", Scope::Client, ValueForm::KeyBindings, "The map of key bindings",
        "Specifies which action verb is mapped to which SDL scancode." },
};

bool belongsTo(const SettingKey& entry, const std::string& sessionType)
{
    switch (entry.scope) {
    case Scope::All:
        return true;
    case Scope::Client:
        return sessionType == "client";
    case Scope::Server:
        return sessionType == "server";
    }
    return false;
}

// Null when no row matches. A key of another session type counts as unknown too: a server that
// finds "fov" in its file treats it like any unrecognised key.
const SettingKey* findKey(const std::string& key, const std::string& sessionType)
{
    for (const SettingKey& entry : settingKeys) {
        if (key == entry.key && belongsTo(entry, sessionType))
            return &entry;
    }
    return nullptr;
}

std::string switchError(const std::string& key, const char* yes, const char* no)
{
    return formatString("Setting `$+` must be `$+` or `$+`", key, yes, no);
}

// For a greetingTimeLimit of "abc" this gives: Invalid value for `greetingTimeLimit`: not a whole
// number from 1 to 60.
std::string decimalError(const SettingKey& entry)
{
    const char* orAuto = entry.form == ValueForm::AsyncThreads ? "`auto` or " : "";
    return formatString("Invalid value for `$+`: not $+a whole number $+", entry.key, orAuto, entry.range.text());
}

// At most this many bytes of a text read from the file go into a log line, escaped: a hostile
// file of megabytes must not become a log of megabytes.
constexpr size_t loggedTextLimit = 200;

// The cut comes before the escaping, so the limit counts raw bytes and the logged text can be
// longer. Of a 5000-byte text the first 200 bytes are logged, followed by "... (5000 bytes)".
std::string forLog(const std::string& text)
{
    if (text.size() <= loggedTextLimit)
        return escapeOutsideText(text);
    return formatString("$+... ($+ bytes)", escapeOutsideText(text.substr(0, loggedTextLimit)), text.size());
}

bool holdsControlCharacter(const std::string& text) { return std::any_of(text.begin(), text.end(), isControlByte); }

// A text value is written as "key=value" on one physical line; a line feed would start a new
// setting line and a final backslash would join the next line, so neither reads back.
bool fitsOnOneLine(const std::string& value)
{
    // back() is undefined on an empty string, so empty() has to be tested first.
    return value.find('\n') == std::string::npos && (value.empty() || value.back() != '\\');
}

// The counterpart of set(): whatever is written for a form here must be what set() accepts for it,
// or the value is lost at the next start. A new ValueForm needs a case in both.
std::string formatValue(const Settings& values, const SettingKey& entry)
{
    switch (entry.form) {
    case ValueForm::Decimal:
        return std::to_string(values.*entry.decimal);
    case ValueForm::OnOff:
        return values.*entry.flag ? "on" : "off";
    case ValueForm::YesNo:
        return values.*entry.flag ? "yes" : "no";
    case ValueForm::TemperatureScaleName:
        return getTemperatureScaleEnumName(values.preferredTemperatureScale);
    case ValueForm::Text:
        return values.motto.get();
    case ValueForm::AsyncThreads:
        // An empty optional stands for "auto", the word set() turns back into an empty optional.
        return values.numAsyncThreads ? std::to_string(*values.numAsyncThreads) : "auto";
    case ValueForm::KeyBindings: {
        std::ostringstream text;
        text << values.keyBindings;
        return std::move(text).str();
    }
    }
    crash("Invalid case.");
}
} // namespace

// Refuses an out-of-range number before set() sees it, because set() would store it: a typed
// greetingTimeLimit of 90 is answered with "takes 1 to 60 seconds". Text that is no number, such
// as "auto", goes on to set(), which takes it or words the refusal.
Result<void> Settings::setTyped(const std::string& key, const std::string& value)
{
    const SettingKey* entry = findKey(key, sessionType);
    if (entry && entry->range.isLimited()) {
        const std::optional<int32_t> number = parseLeadingInt32(value);
        if (number && !entry->range.holds(*number)) {
            const Range& range = entry->range;
            const std::string takes = range.high == std::numeric_limits<int32_t>::max()
                ? formatString("at least $+", range.low)
                : formatString("$+ to $+", range.low, range.high);
            return Failure { formatString("Setting `$+` takes $+$+", key, takes, range.unit) };
        }
    }
    // With false, a mistyped key is not added to the unrecognised settings, which are written to
    // the file.
    return set(key, value, false);
}

int32_t Settings::viewDistanceInRange(const char* key, int32_t value)
{
    // Stops the build if the range used by the two view distance rows drifts from the limits of
    // the chunk window.
    static_assert(
        viewDistances.low == ChunkWindow::minViewDistance && viewDistances.high == ChunkWindow::maxViewDistance);
    return decimalInRange(key, value);
}

// Returns the value brought into the range of its row and leaves the setting itself as it was, so
// the file keeps the player's number. A greetingTimeLimit of 0 is used as 1 and one of 90 as 60,
// each with a warning. The row is found whatever the session type.
int32_t Settings::decimalInRange(const char* key, int32_t value)
{
    // One side is made a std::string, since comparing two char pointers would compare addresses.
    const auto entry = std::find_if(std::begin(settingKeys), std::end(settingKeys),
        [&](const SettingKey& row) { return std::string(row.key) == key; });
    // The row is dereferenced below, so a key that is not in the table must not get past this
    // check.
    if (entry == std::end(settingKeys))
        crash(formatString("Sanity check failed: there is no setting '$+' to keep in range", key));
    const int32_t used = std::clamp<int32_t>(value, entry->range.low, entry->range.high);
    if (used != value)
        Log::warn(formatString("The setting $+ = $+ is out of range; using $+.", key, value, used));
    return used;
}

// A relative name, so the file lies in the working directory. Each session type has its own, such
// as quarrytide-server.conf.
std::string Settings::getFileName() const { return formatString("quarrytide-$+.conf", sessionType); }

// Takes the type name from the global session, so the launcher must have stored it in "quarrytide"
// before start() gets here.
void Settings::init()
{
    if (!quarrytide) {
        Log::error("There is no session to read the settings file for; the settings keep their values.");
        return;
    }
    init(quarrytide->getSessionTypeName());
}

// Reads the file into the settings and writes it back in its normal form. Settings the file does
// not name, or names with a refused value, keep what they held before.
void Settings::init(const std::string& sessionTypeName)
{
    sessionType = sessionTypeName;
    // An earlier init() may have blocked saving; keepFileAside() sets this again if the file
    // cannot be moved this time.
    fileLeftInPlace = false;
    std::vector<uint8_t> bytes;
    // The read can fail without setting errno. Cleared first, it then stays 0 and the message
    // below does not report some older error.
    errno = 0;
    const FileReadResult read = readFileWithin(getFileName(), maxFileBytes, bytes);
    // Taken at once, since later calls may overwrite errno.
    const int error = errno;
    {
        const std::lock_guard lock(savedTextMutex);
        // savedText stands for what the file holds. After a good read it is the file's own text,
        // so the save at the end writes nothing if the text would come out the same; in the other
        // cases it stays empty and that save writes.
        savedText.reset();
        if (read == FileReadResult::Ok)
            savedText.emplace(bytes.begin(), bytes.end());
        // Failures from before this read no longer matter, so only later ones force a rewrite.
        savedTextFailures = settingsWriteFailures.load();
    }
    if (read == FileReadResult::Failed) {
        // A first start has no file yet: the one written below is the expected outcome, not a
        // fault. Any other reason leaves the defaults in use and is one.
        if (error == ENOENT)
            Log::info(formatString("No settings file yet; creating $+ with the default settings.", getFileName()));
        else
            Log::error(formatString("Could not read the settings file $+: $+", getFileName(),
                error != 0 ? std::error_code(error, std::generic_category()).message()
                           : std::string("it is not a file that can be read")));
    }
    // A file that cannot be read whole is the player's all the same: it is moved aside, never
    // written over, and the settings screen tells where it went.
    std::string notice;
    // The shift by 10 turns bytes into KiB.
    if (read == FileReadResult::TooLarge)
        notice = keepFileAside(
            formatString("is larger than $+ KiB, more than any settings file holds", maxFileBytes >> 10));
    if (read == FileReadResult::NotRegular)
        notice = keepFileAside(notRegularFileText);
    std::istringstream file(std::string(bytes.begin(), bytes.end()));

    std::string line;
    // Unknown keys holding control characters cannot be a setting of any version: they are
    // dropped, and counted into one warning rather than a line each.
    size_t droppedKeys = 0;
    // Every refused line is counted, but only the first maxLoggedBadLines are logged; the rest
    // appear as one total after the loop.
    size_t badLines = 0;
    const auto reportBadLine = [&badLines](const std::string& text) {
        if (++badLines <= maxLoggedBadLines)
            Log::error(text);
    };
    // A key set again by a later line is not logged again.
    std::unordered_set<std::string> keysTaken;
    while (std::getline(file, line)) {
        // Tested before lines are joined, so a comment that ends with a backslash does not swallow
        // the setting below it.
        if (line.empty() || line[0] == '#')
            continue;
        // A final backslash joins the next physical line, and the test repeats on the joined text:
        // "motto=ab\" followed by "cd" becomes "motto=abcd", and a "cd\" would pull in a third
        // line.
        while (!line.empty() && line.back() == '\\') {
            line.pop_back();
            std::string next;
            if (!std::getline(file, next)) {
                Log::error("Unterminated trailing backlash on last line");
                // Leaves only the joining loop: what was gathered so far, without its backslash,
                // is still handled as a setting.
                break;
            }
            line += next;
        }
        // The first equals sign splits the line, so a value may contain more of them: "motto=a=b"
        // gives the value "a=b". An empty value is passed on to set().
        const size_t equals = line.find('=');
        if (equals == std::string::npos) {
            reportBadLine(formatString("Invalid config line: $+", forLog(line)));
            continue;
        }
        if (equals == 0) {
            reportBadLine(formatString("Config line with empty key: $+", forLog(line)));
            continue;
        }
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        // Has to come before set(), which would keep the unknown key and so have it written back
        // to the file.
        if (!findKey(key, sessionType) && holdsControlCharacter(key)) {
            ++droppedKeys;
            continue;
        }
        // One line per setting: the value at debug level when it is taken, the error when not.
        if (const Result<void> stored = set(key, value, true); !stored)
            reportBadLine(
                formatString("Could not set `$+` to `$+`: $+", forLog(key), forLog(value), forLog(stored.error())));
        else if (keysTaken.insert(key).second)
            Log::debug(formatString("Setting key `$+` to value `$+`", forLog(key), forLog(value)));
    }
    if (badLines > maxLoggedBadLines)
        Log::error(formatString("$+ more lines of the settings file were refused; they are not logged one by one.",
            badLines - maxLoggedBadLines));
    if (droppedKeys > 0)
        Log::warn(formatString(
            "Dropped $+ unknown settings keys holding control characters from the settings file.", droppedKeys));
    // Must come before the notice is stored, because a save clears the notice. It also creates the
    // file at a first start, or a fresh one after the old file was moved aside.
    save();
    // Told from now until a change of the settings is saved.
    const std::lock_guard lock(noticeMutex);
    fileNotice = std::move(notice);
}

std::string Settings::keepFileAside(const std::string& fault)
{
    const KeptAside kept = keepDamagedFileAside(getFileName());
    // An empty keptAs means the file could not be moved. saveInBackground() then does nothing
    // until the next init(), so the unread file is not written over.
    fileLeftInPlace = kept.keptAs.empty();
    const std::string text = formatString("The settings file $+ $+; it was not read, $+, and the settings keep their "
                                          "values$+.",
        getFileName(), fault, kept.text, fileLeftInPlace ? " and are not saved this run" : "");
    Log::error(text);
    return text;
}

// Returns a copy made under the lock, so a save on another thread cannot clear the text while it
// is being copied.
std::string Settings::getFileNotice() const
{
    const std::lock_guard lock(noticeMutex);
    return fileNotice;
}

// Parses the value by the key's form and stores it; a Failure for a known key leaves the old value
// in place. Ranges are not checked here: that is left to setTyped() for typed values and to
// decimalInRange() where a value is used.
Result<void> Settings::set(const std::string& key, const std::string& value, bool keepUnrecognised)
{
    const SettingKey* entry = findKey(key, sessionType);
    if (!entry) {
        // A kept key still returns a Failure, so init() counts its line among the refused ones
        // although the setting survives in the file. If the key comes twice, the later value
        // replaces the earlier.
        if (keepUnrecognised)
            unrecognisedSettings[key] = value;
        return Failure { formatString("Invalid settings key `$+`", key) };
    }

    switch (entry->form) {
    case ValueForm::Decimal: {
        const std::optional<int32_t> number = parseLeadingInt32(value);
        if (!number)
            return Failure { decimalError(*entry) };
        // "->" binds tighter than "->*", so this reads the member pointer from the row and then
        // applies it to this object.
        this->*entry->decimal = *number;
        return {};
    }
    case ValueForm::OnOff:
    case ValueForm::YesNo: {
        const char* yes = entry->form == ValueForm::OnOff ? "on" : "yes";
        const char* no = entry->form == ValueForm::OnOff ? "off" : "no";
        // The match is exact: "On" or "true" is refused and leaves the flag as it was.
        if (value != yes && value != no)
            return Failure { switchError(key, yes, no) };
        this->*entry->flag = value == yes;
        return {};
    }
    case ValueForm::TemperatureScaleName:
        preferredTemperatureScale = getTemperatureScaleByEnumName(value);
        // Text formatting below the application reads the scale from here.
        setPreferredTemperatureScale(preferredTemperatureScale);
        return {};
    case ValueForm::Text:
        if (!fitsOnOneLine(value))
            return Failure { formatString("Setting `$+` cannot hold a line break or end with a backslash", key) };
        motto = value;
        return {};
    case ValueForm::AsyncThreads: {
        // Tested before the number, since the word is valid although it does not parse as one.
        if (value == "auto") {
            numAsyncThreads.reset();
            return {};
        }
        const std::optional<int32_t> number = parseLeadingInt32(value);
        if (!number)
            return Failure { decimalError(*entry) };
        // A 0 or a negative number from the file becomes 1, and the next save writes that 1. A
        // typed one does not get this far, as setTyped() refuses it.
        numAsyncThreads = std::max(*number, 1);
        return {};
    }
    case ValueForm::KeyBindings:
        keyBindings.deserialize(value);
        return {};
    }
    // Each listed form returns above, so only a value outside the enum gets here.
    crash("Invalid case.");
}

// Every line of the description gets its own "# ", so a description with line breaks stays a
// comment when init() reads the file back. A null description leaves just the title.
void Settings::printComments(std::ostream& out, const std::string& title, const char* description)
{
    out << "\n# " << title << ".\n";
    if (!description)
        return;
    out << "#\n";
    std::istringstream lines(description);
    std::string line;
    while (std::getline(lines, line))
        out << "# " << line << '\n';
}

// Blocks until the writer is done, so threads that must not wait for the disk call
// saveInBackground() instead. Even when the text is unchanged and nothing new is handed over, it
// waits for earlier writes.
void Settings::save()
{
    saveInBackground();
    waitForSaves();
}

// Builds the text on the calling thread and leaves only the writing to the background, so a change
// made after this returns needs a save of its own.
void Settings::saveInBackground()
{
    // Returns before the notice is cleared, so the word about the file left in place stays up.
    if (fileLeftInPlace)
        return;
    {
        const std::lock_guard lock(noticeMutex);
        fileNotice.clear();
    }
    std::ostringstream file;
    file << "# Quarrytide " << sessionType << " configuration file.\n";
    // Keys of other session types are skipped here; any that init() found in the file are among
    // the unrecognised settings and are written below.
    for (const SettingKey& entry : settingKeys) {
        if (!belongsTo(entry, sessionType))
            continue;
        printComments(file, entry.title, entry.description);
        file << entry.key << '=' << formatValue(*this, entry) << '\n';
    }

    // These lines are read back as unknown keys at the next start and kept again, so they last
    // until someone removes them.
    if (!unrecognisedSettings.empty()) {
        file << "\n# The following settings were found in this file but not recognised by the most recently\n"
                "# ran version of the game. They are kept in case they are used by another version.\n"
                "# You can remove them if they aren't necessary anymore.\n";
        // Sorted, so that the file does not reorder itself from one start to the next.
        std::vector<std::pair<std::string, std::string>> retained(
            unrecognisedSettings.begin(), unrecognisedSettings.end());
        std::sort(retained.begin(), retained.end());
        for (const auto& [key, value] : retained)
            file << key << '=' << value << '\n';
    }

    std::string text = std::move(file).str();
    {
        const std::lock_guard lock(savedTextMutex);
        const uint64_t failures = settingsWriteFailures.load();
        // Equal text alone is not enough. If a text was handed over at failure count 0 and its
        // write failed, the count is now 1, so saving the same text again goes through. An empty
        // savedText equals no text, not even an empty one.
        if (savedText == text && savedTextFailures == failures)
            return;
        // Recorded before the write has happened; the failure count taken with it corrects this if
        // the write fails.
        savedText = text;
        savedTextFailures = failures;
    }
    // Replaced whole, so that a crash while writing leaves the old file rather than a cut one.
    settingsWriter().write(getFileName(), std::move(text));
}

void Settings::waitForSaves() { settingsWriter().waitUntilWritten(); }

// Acts on the shared writer, so the hold applies to the saves of every Settings object.
void Settings::holdSaves(TestHold hold) { settingsWriter().setHold(std::move(hold)); }

} // namespace quarrytide
