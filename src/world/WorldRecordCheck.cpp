/*
 * Test-reads the records of a world and collects one list of findings, without building a world
 * from them. Each check reads raw bytes from the store, runs the decoder of the class that owns
 * the record, and throws the decoded values away: only success or failure counts. The index has
 * its own check because its failures are problems; the other checks go through readOptional, which
 * reports unreadable files itself and leaves the judgement of the bytes to its caller.
 */
#include "world/WorldRecordCheck.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "entities/Player.h"
#include "foundation/Format.h"
#include "foundation/Result.h"
#include "machines/Machine.h"
#include "machines/belts/BeltManager.h"
#include "storage/AtomicDataStore.h"
#include "world/LocalWorldRecords.h"
#include "world/WorldFileKinds.h"
#include "world/WorldIndex.h"

namespace quarrytide {

namespace {
using Severity = WorldRecordFinding::Severity;

const char* const notAWorldText = "This is not a Quarrytide world.";

WorldRecordFinding ok(const std::string& name) { return { name, Severity::Ok, "OK" }; }

// The world opens only with an index it decodes and a world type whose settings it decodes.
WorldRecordFinding checkIndex(AtomicDataStore& store)
{
    const std::string name = WorldIndex::fileName;
    std::vector<uint8_t> bytes;
    // The result has three outcomes: an error when the read failed, false when the store has no
    // such record, and true when the bytes were read.
    const Result<bool> found = store.read(name, bytes, WorldIndex::fileKind);
    if (!found)
        return { name, Severity::Problem, found.error() };
    if (!*found)
        return { name, Severity::Problem, formatString("missing: $+", notAWorldText) };
    WorldIndex index;
    std::string error;
    if (!index.deserialize(bytes.data(), bytes.size(), error))
        return { name, Severity::Problem, error.empty() ? notAWorldText : error };
    // Needs the world type id and the settings bytes that deserialize has just filled in, so it
    // can only follow a successful decode.
    if (!index.loadWorldTypeSettings(error))
        return { name, Severity::Problem, error.empty() ? "The world type settings cannot be read." : error };
    return ok(name);
}

enum class Read { Absent, Unreadable, Present };

// Reads a record the world may lack; one that cannot be read is a warning of its own.
Read readOptional(AtomicDataStore& store, const std::string& name, const StoredFileKind& kind,
    std::vector<uint8_t>& bytes, std::vector<WorldRecordFinding>& findings)
{
    const Result<bool> found = store.read(name, bytes, kind);
    if (!found) {
        // The finding is added here, so a caller that gets Unreadable must not add a second one
        // for the same record.
        findings.push_back({ name, Severity::Warning, formatString("could not be read ($+)", found.error()) });
        return Read::Unreadable;
    }
    return *found ? Read::Present : Read::Absent;
}

// The text in lost completes the sentence after "damaged; " and says what the world would do
// without the record. The decodes function returns true when the bytes can be used.
void checkRecord(AtomicDataStore& store, const std::string& name, const StoredFileKind& kind, const char* lost,
    bool (*decodes)(const std::vector<uint8_t>&), std::vector<WorldRecordFinding>& findings)
{
    std::vector<uint8_t> bytes;
    if (readOptional(store, name, kind, bytes, findings) != Read::Present)
        return;
    // An empty record counts as sound and is tested first, so the decoder never sees zero bytes
    // here.
    if (bytes.empty() || decodes(bytes))
        findings.push_back(ok(name));
    else
        findings.push_back({ name, Severity::Warning, formatString("damaged; $+", lost) });
}

bool decodesDynamicState(const std::vector<uint8_t>& bytes)
{
    uint64_t gameTicks = 0;
    int32_t timeOfDay = 0;
    LocalWorldRecords::SignalMap signals;
    // The decoder returns 0 on failure; the ticks, time and signals it fills in are dropped.
    return LocalWorldRecords::decodeDynamicState(bytes.data(), bytes.size(), gameTicks, timeOfDay, signals) != 0;
}

bool decodesBelts(const std::vector<uint8_t>& bytes)
{
    std::vector<std::shared_ptr<Belt>> belts;
    return BeltManager::decodeBelts(bytes.data(), bytes.size(), belts) != 0;
}

void checkMachines(AtomicDataStore& store, std::vector<WorldRecordFinding>& findings)
{
    const std::string tableName = LocalWorldRecords::machineTableFileName;
    std::vector<uint8_t> bytes;
    if (readOptional(store, tableName, LocalWorldRecords::machineTableKind, bytes, findings) != Read::Present
        || bytes.empty())
        return;
    std::vector<LocalWorldRecords::MachineTableEntry> entries;
    // Without a decoded table there is no list of positions to derive file names from, so the
    // machine files are not checked at all.
    if (!LocalWorldRecords::decodeMachineTable(bytes.data(), bytes.size(), entries)) {
        findings.push_back({ tableName, Severity::Warning, "damaged; the world would load no machine" });
        return;
    }
    findings.push_back(ok(tableName));
    for (const LocalWorldRecords::MachineTableEntry& entry : entries) {
        const std::string name = Machine::makeFilePath(entry.pos);
        std::vector<uint8_t> file;
        // Only Unreadable is skipped, since it already has its finding. An absent file goes on
        // with the empty vector made for this entry and is reported below together with an empty
        // one: the table lists the machine, so its file is expected.
        if (readOptional(store, name, Machine::fileKind, file, findings) == Read::Unreadable)
            continue;
        std::unordered_map<std::string, std::vector<uint8_t>> machineEntries;
        if (file.empty())
            findings.push_back({ name, Severity::Warning, "missing or empty; the machine would start anew" });
        else if (!Machine::decodeMachineFile(file.data(), file.size(), machineEntries))
            findings.push_back({ name, Severity::Warning, "damaged; the machine would keep what could be read" });
        else
            findings.push_back(ok(name));
    }
}

void checkPlayers(AtomicDataStore& store, std::vector<WorldRecordFinding>& findings)
{
    Result<std::vector<std::string>> names = store.listNames();
    if (!names)
        return;
    // Sorted by name so that the findings do not depend on the order in which the store lists its
    // files.
    std::sort(names->begin(), names->end());
    for (const std::string& name : *names) {
        // Kinds are compared by address, not by content, so worldFileKindOf has to return a
        // reference to the Player::stateFileKind object itself; a copy with equal values would not
        // match.
        if (&worldFileKindOf(name) != &Player::stateFileKind)
            continue;
        std::vector<uint8_t> bytes;
        if (readOptional(store, name, Player::stateFileKind, bytes, findings) != Read::Present)
            continue;
        Player::SavedState state;
        // Unlike in checkRecord, an empty file is a warning here, because the player's saved state
        // would be lost.
        if (bytes.empty())
            findings.push_back({ name, Severity::Warning, "empty; the player would start afresh" });
        else if (Player::decodeSavedState(bytes.data(), bytes.size(), state) == 0)
            findings.push_back({ name, Severity::Warning, "damaged; the player would keep what could be read" });
        else
            findings.push_back(ok(name));
    }
}
} // namespace

std::vector<WorldRecordFinding> checkWorldRecords(AtomicDataStore& store)
{
    std::vector<WorldRecordFinding> findings;
    // A store that holds no file at all is a world file not yet written (what wcreate makes): it
    // has no records to read, and opening it creates the world. A store holding any file but no
    // index is a world whose index was lost.
    const Result<std::vector<std::string>> names = store.listNames();
    // A failed listing is not taken for an empty store: the checks then run, and reading the index
    // gives its own finding.
    if (names && names->empty())
        return findings;
    // A problem with the index does not end the run; the remaining records are still checked, so
    // one call shows all the damage it can find.
    findings.push_back(checkIndex(store));
    checkRecord(store, LocalWorldRecords::dynamicFileName, LocalWorldRecords::dynamicStateKind,
        "the world would keep the signals read before the damage", decodesDynamicState, findings);
    checkRecord(
        store, BeltManager::fileName, BeltManager::fileKind, "the world would load no belt", decodesBelts, findings);
    checkMachines(store, findings);
    checkPlayers(store, findings);
    return findings;
}

} // namespace quarrytide
