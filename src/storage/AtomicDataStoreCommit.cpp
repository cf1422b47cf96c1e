// A commit: the two updates, preparing and compressing their files, writing them with the tables
// and the free region table, the syncs, and the new index block that makes the version current;
// also the gathered writes and the I/O failure texts that every write of a commit goes through.

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "foundation/Async.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/Utilities.h"
#include "storage/AtomicDataStoreInternal.h"

namespace quarrytide {

namespace {
// Writes that continue one another are gathered up to this size before they go to the file.
constexpr uint64_t writeBatchLimit = 8 << 20;
} // namespace

bool AtomicDataStore::hasGenerationPassed(uint64_t generation) const
{
    return static_cast<int64_t>(lastFinishedGeneration.load() - generation) >= 0;
}

namespace {
// A test hook for programs run whole by the tests: while the file that this variable names exists,
// every write of every store fails as on a full disk. Read once per process.
constexpr const char* failWritesVariable = "QUARRYTIDE_TEST_HOOK_FAIL_STORE_WRITES_WHILE_EXISTS";

bool writesFailForTests()
{
    static const std::string marker = [] {
        const char* const value = std::getenv(failWritesVariable);
        if (value && *value)
            Log::warn(
                formatString("$+ is set: every write of a store fails while '$+' exists.", failWritesVariable, value));
        return std::string(value ? value : "");
    }();
    std::error_code ignored;
    return !marker.empty() && std::filesystem::exists(marker, ignored);
}
} // namespace

bool AtomicDataStore::recordIoFailure()
{
    lastIoError = errno != 0 ? errno : EIO;
    ++ioFailures;
    return false;
}

std::string AtomicDataStore::ioErrorText(const char* whatFailed) const
{
    return formatString("$+: $+", formatString(whatFailed, fileDescription), std::strerror(lastIoError));
}

bool AtomicDataStore::writeAt(uint64_t offset, const uint8_t* data, uint64_t size)
{
    errno = 0;
    if (writesFailForTests()) {
        errno = ENOSPC;
        return recordIoFailure();
    }
    if (fileObserver && !fileObserver->beforeWrite(offset, data, size))
        return recordIoFailure();
    // Most of a commit's writes follow one another in the tail of the file: one system call for
    // many of them rather than two for every file, taking the bytes where they lie. The commit
    // reads back only stored names, and sends what it holds to the file before it reads one of
    // those (encodeFileRecur).
    const bool continues = offset == pendingWriteOffset + pendingWriteSize;
    if (pendingWriteSize != 0 && (!continues || pendingWriteSize + size > writeBatchLimit) && !flushWrites())
        return false;
    if (size > writeBatchLimit)
        return writeToFile(offset, data, size);
    if (size == 0)
        return true;
    if (pendingWriteSize == 0)
        pendingWriteOffset = offset;
    pendingWrite.push_back({ data, size });
    pendingWriteSize += size;
    return true;
}

bool AtomicDataStore::flushWrites()
{
    if (pendingWriteSize == 0)
        return true;
    readCache.forgetOverlapping(pendingWriteOffset, pendingWriteSize);
    errno = 0;
    const bool written = file.writeGathered(pendingWriteOffset, pendingWrite);
    pendingWrite.clear();
    pendingWriteSize = 0;
    return written || recordIoFailure();
}

bool AtomicDataStore::writeToFile(uint64_t offset, const uint8_t* data, uint64_t size)
{
    readCache.forgetOverlapping(offset, size);
    errno = 0;
    return file.write(offset, data, size) || recordIoFailure();
}

bool AtomicDataStore::syncFile()
{
    if (!flushWrites())
        return false;
    errno = 0;
    if (fileObserver && !fileObserver->beforeSync())
        return recordIoFailure();
    return file.sync() || recordIoFailure();
}

Result<void> AtomicDataStore::update(const FileMap& files, uint64_t generation, UpdateFailure* failureKind)
{
    std::vector<const std::string*> names;
    std::vector<const Bytes*> contents;
    names.reserve(files.size());
    contents.reserve(files.size());
    uint64_t totalBytes = 0;
    uint64_t worstCase = 0;
    for (const auto& [name, bytes] : files) {
        names.push_back(&name);
        contents.push_back(&bytes);
        totalBytes += bytes.size();
        worstCase += compressBoundLevel9(bytes.size());
    }
    return commit(
        names, [&contents](size_t index, Bytes&) { return std::optional<std::span<const uint8_t>>(*contents[index]); },
        totalBytes >= parallelCompressionThreshold, worstCase, generation, failureKind);
}

Result<void> AtomicDataStore::update(
    const std::vector<std::string>& names, const FileSource& source, uint64_t generation, UpdateFailure* failureKind)
{
    std::vector<const std::string*> namePointers;
    namePointers.reserve(names.size());
    for (const std::string& name : names)
        namePointers.push_back(&name);
    return commit(
        namePointers,
        [&source](size_t index, Bytes& scratch) -> std::optional<std::span<const uint8_t>> {
            if (!source(index, scratch))
                return std::nullopt;
            return std::span<const uint8_t>(scratch);
        },
        true, 0, generation, failureKind);
}

Result<void> AtomicDataStore::commit(const std::vector<const std::string*>& names, const StreamInput& input,
    bool parallel, uint64_t sizeHint, uint64_t generation, UpdateFailure* failureKind)
{
    const auto failAs = [failureKind](UpdateFailure kind, Result<void> failed) {
        if (failureKind)
            *failureKind = kind;
        return failed;
    };
    if (failureKind)
        *failureKind = UpdateFailure::None;
    if (names.empty()) {
        lastFinishedGeneration.exchange(generation);
        return {};
    }
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<CompressedStreams> streams;
    Result<std::vector<PreparedFile>> prepared = prepareFiles(names, input, parallel, sizeHint, streams);
    if (!prepared)
        return failAs(UpdateFailure::WriteFailed, prepared.failure());
    const std::lock_guard commitGuard(commitLock);
    if (!brokenText.empty())
        return failAs(UpdateFailure::WriteFailed, Failure { brokenText });

    // Everything a failed commit may have changed in memory. Its writes all went to space that the
    // durable version does not use, so going back to these leaves the store as it was.
    const std::vector<Region> savedFreeRegions = freeRegions;
    const std::vector<Region> savedReleasedRegions = releasedRegions;
    const uint64_t savedNextGeneration = nextGeneration;

    std::vector<std::string> refused;
    const uint64_t ioFailuresBefore = ioFailures;
    Result<void> committed = commitFiles(*prepared, refused);
    tableCache.clear();
    placedNames.clear();
    writtenTables.clear();
    nextTempTableKey = INT64_MIN;
    if (!committed) {
        freeRegions = savedFreeRegions;
        releasedRegions = savedReleasedRegions;
        nextGeneration = savedNextGeneration;
        // Every step of a commit that can fail without a failed write or sync reads what the
        // current version stored: its tables, their entries, the names they point at.
        return failAs(
            ioFailures != ioFailuresBefore ? UpdateFailure::WriteFailed : UpdateFailure::Damaged, std::move(committed));
    }
    // The new version is current even when some names were refused: what it holds has reached
    // the file, and its generation is recorded like any other commit's.
    lastFinishedGeneration.exchange(generation);
    const auto elapsed
        = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    lastWriteTimeUS.exchange(static_cast<uint64_t>(elapsed.count()));
    if (!refused.empty()) {
        std::string text = refused.front();
        for (size_t i = 1; i < refused.size(); ++i)
            text += formatString("\n$+", refused[i]);
        return failAs(UpdateFailure::NamesRefused, Failure { text });
    }
    return {};
}

Result<std::vector<AtomicDataStore::PreparedFile>> AtomicDataStore::prepareFiles(
    const std::vector<const std::string*>& names, const StreamInput& input, bool parallel, uint64_t sizeHint,
    std::unique_ptr<CompressedStreams>& streams)
{
    AsyncPool* const pool = compressionPoolChosen ? compressionPool : findProcessPool();
    const auto check = [&names](size_t index, size_t size) -> std::string {
        const std::string& name = *names[index];
        if (name.size() > UINT16_MAX)
            return formatString("The name '$+...' is too long for the world file.", name.substr(0, 64));
        if (size > maxFileSize)
            return formatString("The file '$+' is too large for the world file.", name);
        return {};
    };
    streams = std::make_unique<CompressedStreams>(names.size(), parallel ? pool : nullptr, input, check, sizeHint);

    std::vector<PreparedFile> prepared(names.size());
    for (size_t index = 0; index < names.size(); ++index) {
        if (streams->isMissing(index))
            return Failure { formatString("Failed to read the file '$+'.", *names[index]) };
        PreparedFile& file = prepared[index];
        file.name = names[index];
        file.compressed = streams->stream(index);
        file.refusal = std::move(streams->refusal(index));
        if (file.refusal.empty() && file.compressed.size() > UINT32_MAX)
            file.refusal = formatString("The file '$+' is too large for the world file.", *file.name);
    }
    return prepared;
}

Result<void> AtomicDataStore::commitFiles(std::vector<PreparedFile>& files, std::vector<std::string>& refused)
{
    pendingWrite.clear();
    pendingWriteSize = 0;
    writtenTables.clear();
    if (Result<void> step = checkCommitSpace(files); !step)
        return step;
    for (PreparedFile& prepared : files) {
        const std::string& name = *prepared.name;
        if (!prepared.refusal.empty()) {
            refused.push_back(std::move(prepared.refusal));
            continue;
        }
        MurmurHash3 state(nameHashSeed);
        bool nameRefused = false;
        const Result<void> encoded = encodeFileRecur(
            state, name, prepared.compressed, static_cast<int64_t>(rootTablePos), rootTableSize, 0, nameRefused);
        if (!encoded)
            return encoded;
        if (nameRefused)
            refused.push_back(formatString(
                "The name '$+' cannot be placed in the world file: too many stored names share its hash path.", name));
    }
    if (!flushWrites())
        return Failure { ioErrorText("Failed to write $+") };

    uint64_t newRootPos = rootTablePos;
    uint32_t newRootSize = rootTableSize;
    if (Result<void> step = writeHashTables(newRootPos, newRootSize); !step)
        return step;
    if (!flushWrites())
        return Failure { ioErrorText("Failed to write a hash table to $+") };

    Region tableRegion;
    if (Result<void> step = writeFreeRegionTable(tableRegion); !step)
        return step;

    IndexBlock block;
    block.rootTablePos = newRootPos;
    block.rootTableSize = newRootSize;
    block.freeRegionTablePos = tableRegion.pos;
    block.freeRegionCount = tableRegion.size / Region::encodedSize;
    block.generation = nextGeneration++;
    block.updateHash();
    std::vector<uint8_t> blockBytes;
    block.encode(blockBytes);

    // From here on the disk may hold the new version: a failure leaves this object unable to tell
    // which one is current, so it stops committing.
    if (!writeAt(indexSlotOffset + IndexBlock::encodedSize * nextSlot, blockBytes.data(), blockBytes.size())
        || !flushWrites())
        return Failure { brokenText = ioErrorText("Failed to write the new index to $+") };
    if (!syncFile())
        return Failure { brokenText = ioErrorText("Failed to sync the new index of $+") };
    {
        // Reads of the previous version finish first; every later read walks the new one.
        const std::unique_lock switchGuard(storeLock);
        rootTablePos = newRootPos;
        rootTableSize = newRootSize;
    }
    nextSlot ^= 1;
    for (WrittenTable& table : writtenTables)
        readCache.insert(table.pos, table.size, std::move(table.bytes));
    writtenTables.clear();

    // The wipe is not synced: the new block is durable already, and an old block that survives a
    // crash is one generation older, so the next open takes the new one all the same. The next
    // commit's first sync makes the wipe durable before that commit writes this slot again.
    const std::vector<uint8_t> wiped(IndexBlock::encodedSize, 0xFF);
    if (!writeAt(indexSlotOffset + IndexBlock::encodedSize * nextSlot, wiped.data(), wiped.size()) || !flushWrites())
        return Failure { brokenText = ioErrorText("Failed to wipe the old index of $+") };
    return {};
}

} // namespace quarrytide
