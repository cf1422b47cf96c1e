#pragma once
// A key-value store in one file: named byte vectors ("files") in a tree of zlib-compressed hash
// tables. World files and the server's user database are such stores. A commit never overwrites
// what the current version references: it writes new data and tables into free space, then a new
// index block into the slot that is not current, and only then wipes the old slot, so a crash at
// any point leaves the previous version or the new one, whole.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/MurmurHash3.h"
#include "foundation/Result.h"
#include "foundation/SHA256.h"
#include "storage/FileIO.h"
#include "storage/StoredFileKind.h"

namespace quarrytide {

class AsyncPool;

// Why a world file is not opened when something other than a regular file (a FIFO, whose read
// would wait for ever) stands at its path.
inline constexpr const char* notRegularWorldFileText
    = "The world file is not a regular file (a FIFO, a device or a folder).";

// Sees every write and sync that an open store makes, before it reaches the file. Tests use it to
// record the steps of a commit and to make chosen steps fail; a store without one writes directly.
class IStoreFileObserver {
public:
    virtual ~IStoreFileObserver() = default;
    // False makes the write fail without touching the file.
    virtual bool beforeWrite(uint64_t offset, const uint8_t* data, uint64_t size) = 0;
    // False makes the sync fail.
    virtual bool beforeSync() = 0;
};

class AtomicDataStore {
public:
    static constexpr uint32_t magic = 0x57545100;
    static constexpr uint64_t indexSlotOffset = 4;
    static constexpr uint64_t dataAreaOffset = 148;
    static constexpr uint32_t tableSlots = 512;
    static constexpr uint64_t tableBytes = 8192;
    static constexpr uint32_t nameHashSeed = 0x12345678;
    static constexpr int compressionLevel = 9;

    // Tables nest at most this deep (the root is depth 0). A sound tree is a few levels deep;
    // deeper chains come only from damage, cycles, or names crafted to share their whole hash path.
    static constexpr int maxTableDepth = 32;

    // The largest file the store takes: reads inflate at most this much, so a damaged or hostile
    // stream cannot take all memory.
    static constexpr uint64_t maxFileSize = (uint64_t(1) << 31) - 1;
    // A file the reader knows nothing of: the largest the store takes.
    static constexpr StoredFileKind anyStoredFile { "stored file", maxFileSize };

    struct IndexBlock {
        static constexpr size_t encodedSize = 72;
        static constexpr size_t hashedSize = 40;

        uint64_t rootTablePos = 0;
        uint32_t rootTableSize = 0;
        uint32_t reserved = 0;
        uint64_t freeRegionTablePos = 0;
        uint64_t freeRegionCount = 0;
        uint64_t generation = 0;
        SHA256::Digest hash {};

        static IndexBlock decode(const uint8_t* bytes);
        void encode(std::vector<uint8_t>& out) const;
        bool isValid() const;
        void updateHash();

    private:
        SHA256::Digest computeHash() const;
    };

    struct HashTableEntry {
        static constexpr uint8_t typeEmpty = 0;
        static constexpr uint8_t typeSubTable = 1;
        static constexpr uint8_t typeFile = 2;
        static constexpr size_t encodedSize = 16;

        uint8_t type = typeEmpty;
        uint8_t reserved = 0;
        uint16_t nameLength = 0;
        uint32_t size = 0;
        uint64_t pos = 0;

        static HashTableEntry decode(const uint8_t* bytes);
        void encode(std::vector<uint8_t>& out) const;
        // Writes the encodedSize bytes of the entry at bytes.
        void encodeAt(uint8_t* bytes) const;
    };

    struct HashTable {
        std::array<HashTableEntry, tableSlots> entries {};

        // Decodes an uncompressed table; false unless it is exactly tableBytes long.
        bool decode(const std::vector<uint8_t>& bytes);
        std::vector<uint8_t> encode() const;
        // Replaces out with the encoded table.
        void encodeInto(std::vector<uint8_t>& out) const;
    };

    struct Region {
        static constexpr size_t encodedSize = 16;

        uint64_t pos = 0;
        uint64_t size = 0;

        static Region decode(const uint8_t* bytes);
        void encode(std::vector<uint8_t>& out) const;
        bool operator==(const Region&) const = default;
    };

    using FileMap = std::unordered_map<std::string, std::vector<uint8_t>>;

    // Why an update failed, for a caller that treats the kinds apart.
    enum class UpdateFailure {
        None,
        // The version went current without the refused names: trying them again cannot help.
        NamesRefused,
        // A write or sync failed (a full disk, an I/O error), or a file could not be had: the
        // previous version stays, and a later try may go through.
        WriteFailed,
        // The stored tables the commit had to change are damaged: no later try can go through.
        Damaged,
    };

    // Writes a new, empty store; fails when the path exists or a write fails. errno stays that of
    // the system call that failed, for a caller that tells "exists" from the other failures.
    static Result<void> create(const std::string& path);

    // A store with no file: open gives it one.
    AtomicDataStore() = default;
    AtomicDataStore(const AtomicDataStore&) = delete;
    AtomicDataStore& operator=(const AtomicDataStore&) = delete;

    // Opens and locks an existing store, once per object. A file that cannot be used fails with
    // the reason and leaves the store without a file.
    Result<void> open(const std::string& path, bool validateFreeRegions);

    // Replaces out with the named file's bytes: true when the name is stored, false when it is
    // absent; fails with the reason when the store's tables or the file cannot be read, and with
    // the kind's refusal when the file is larger than any sound file of its kind.
    Result<bool> read(const std::string& name, std::vector<uint8_t>& out, const StoredFileKind& kind);
    // read for a file of no known kind (tools, tests): up to maxFileSize. The game's own files are
    // always read with their kind.
    Result<bool> read(const std::string& name, std::vector<uint8_t>& out);
    // Like read, but out gets the file's bytes as they are stored, compressed and not checked:
    // the copy of a file whose bytes cannot be inflated, to keep before it is replaced. A stream
    // longer than any sound file of the kind takes is refused unread, as read refuses it.
    Result<bool> readAsStored(
        const std::string& name, std::vector<uint8_t>& out, const StoredFileKind& kind = anyStoredFile);
    // Whether the name is stored, without reading or inflating its data.
    Result<bool> contains(const std::string& name);

    // The name of every stored file, walking every table of the current version; fails with why a
    // table or a name cannot be read.
    Result<std::vector<std::string>> listNames();

    // Commits every file of the map as one version and then records the generation. Reads made
    // while it runs do not wait for its writes and syncs: they see the previous version until the
    // new one is durable. Fails with the reason: either the commit was abandoned before the new
    // version became current (the previous one stays, and so does the store's usability unless
    // the failure struck while the index was being written), or some names were refused (too long,
    // too large, or unplaceable) while the others were committed. The generation is recorded
    // whenever the new version became current, refused names or not: hasGenerationPassed tells the
    // two kinds of failure apart.
    // The kind of a failure goes to failureKind when it is given.
    Result<void> update(const FileMap& files, uint64_t generation, UpdateFailure* failureKind = nullptr);

    // Reads the bytes of the file at an index into bytes, a buffer that the calling thread keeps
    // from file to file; false when the file cannot be read.
    using FileSource = std::function<bool(size_t index, std::vector<uint8_t>& bytes)>;

    // Commits the files of the distinct names as one version, like the update above, reading each
    // through source on the pool's workers just before it is compressed, so that no more than one
    // file per thread is held uncompressed. When source fails for any file, nothing is written and
    // the reason names the first such file.
    Result<void> update(const std::vector<std::string>& names, const FileSource& source, uint64_t generation,
        UpdateFailure* failureKind = nullptr);

    bool hasGenerationPassed(uint64_t generation) const;
    uint64_t getLastFinishedGeneration() const { return lastFinishedGeneration; }
    uint64_t getLastWriteTimeUS() const { return lastWriteTimeUS; }

    // The current root table; the developer tool walks the tree from here.
    uint64_t getRootTablePos() const { return rootTablePos; }
    uint32_t getRootTableSize() const { return rootTableSize; }
    FileIO& getFile() { return file; }

    // How failure texts name the file: "the world file" unless the owner says otherwise. Called
    // before commits start.
    void setFileDescription(std::string description) { fileDescription = std::move(description); }
    // The failures of an open before any table is read, in words that name what the file holds:
    // a world's unless the owner gives its own. Called before open.
    struct OpenTexts {
        std::string cannotOpen = "Failed to open the world file.";
        std::string inUse = "The world is open in another program.";
        std::string notOurs = "This is not a Quarrytide world.";
        std::string notRegular = notRegularWorldFileText;
    };
    void setOpenTexts(OpenTexts texts) { openTexts = std::move(texts); }

    // For tests: every later write and sync passes the observer first. Null removes it.
    void setFileObserver(IStoreFileObserver* observer) { fileObserver = observer; }

    // The pool whose workers compress a commit's files beside the committing thread. Until this is
    // called, the process's pool once it has started; null compresses on the committing thread
    // alone. Called before commits start, never while one runs.
    void setCompressionPool(AsyncPool* pool)
    {
        compressionPool = pool;
        compressionPoolChosen = true;
    }

    // Inflated tables that reads keep, at most this many.
    static constexpr size_t readCacheCapacity = 1024;

    // Picks the current block of the two index slots (144 bytes from offset 4). Empty when there is
    // none; otherwise the block and the slot that holds it.
    static std::optional<std::pair<IndexBlock, uint64_t>> pickCurrentIndexBlock(const uint8_t* slots);

    // The slot of a name in a table at the given depth: the name fed depth + 1 times in all.
    static uint32_t slotAfterFeeding(MurmurHash3& state, const std::string& name);
    static uint32_t slotAtDepth(const std::string& name, int depth);

    // Reads size bytes at pos into out. False when the region does not lie within the file; a
    // size larger than the file allocates nothing.
    static bool readRegion(FileIO& file, uint64_t pos, uint64_t size, std::vector<uint8_t>& out);
    // Whether the region lies within the file, found by reading its last byte.
    static bool regionExists(FileIO& file, uint64_t pos, uint64_t size);

    // Checks a free region table against the file it describes: every region of nonzero size lies
    // in the data area and inside the file (the open-ended tail from its start), no two overlap,
    // and none overlaps a region in use. Fails with the reason.
    static Result<void> checkFreeRegionTable(
        FileIO& file, std::vector<Region> regions, const std::vector<Region>& inUse);

    // Reads and inflates a stored table into its 8192 bytes.
    enum class TableLoad { Ok, ReadFailed, UncompressFailed, WrongSize };
    static TableLoad loadTableBytes(FileIO& file, uint64_t pos, uint64_t size, std::vector<uint8_t>& bytes);
    // The store's error text for a failed load.
    static const char* tableLoadText(TableLoad load);

private:
    using Bytes = std::vector<uint8_t>;

    // Gives the bytes of an index to compress: the caller's own, or read into scratch, a buffer
    // that the calling thread keeps from index to index. Empty when they cannot be had.
    using StreamInput = std::function<std::optional<std::span<const uint8_t>>(size_t index, Bytes& scratch)>;

    // Level-9 streams made side by side on the pool. Each thread that takes part places its
    // streams one after another in pieces it takes from blocks shared by the whole commit: no
    // buffer per stream, which would grow a worker's heap by a system call for nearly every
    // stream; no room reserved for every stream at its worst, whose pages would be touched a
    // stream at a time; and few blocks to give back, since giving back mapped memory while
    // several threads run costs every one of their processors a flush.
    class CompressedStreams {
    public:
        // Compresses the input of every index below count, on the pool's workers beside the
        // calling thread (on the calling thread alone when pool is null). An input refused by
        // check (the reason it returns) is not compressed. sizeHint is what the inputs' worst
        // cases add up to when known, 0 otherwise.
        CompressedStreams(size_t count, AsyncPool* pool, const StreamInput& input,
            const std::function<std::string(size_t index, size_t size)>& check, uint64_t sizeHint = 0);
        std::span<const uint8_t> stream(size_t index) const { return streams[index]; }
        // Whether the input of the index could not be had.
        bool isMissing(size_t index) const { return missing[index] != 0; }
        // Why the input of the index is refused; empty when it is not.
        std::string& refusal(size_t index) { return refusals[index]; }

    private:
        // Where a thread places its next streams.
        struct Lane {
            uint8_t* free = nullptr;
            size_t room = 0;
        };
        void compressOne(Lane& lane, size_t index, const StreamInput& input,
            const std::function<std::string(size_t, size_t)>& check);
        // A piece of at least least bytes for a lane; any thread.
        Lane takePiece(size_t least);

        std::mutex blocksMutex;
        std::vector<std::unique_ptr<uint8_t[]>> blocks;
        uint8_t* blockFree = nullptr;
        size_t blockRoom = 0;
        size_t blockSize = 0;
        std::vector<std::span<const uint8_t>> streams;
        std::vector<uint8_t> missing;
        std::vector<std::string> refusals;
    };

    // A table that a commit reads or changes. A table that the commit makes holds few entries at
    // first (most often the two names that met at one slot), so it keeps only those until it holds
    // many: a whole table for each would touch two fresh pages of memory per new table.
    class MutableTable {
    public:
        // Replaces the entries with those of an uncompressed table of tableBytes bytes.
        void decode(const Bytes& bytes);
        // The entry at the slot, made empty when the table has none there. The reference holds
        // until the next call of at.
        HashTableEntry& at(uint32_t slot);
        // The entry at the slot; an empty one when the table has none there.
        HashTableEntry get(uint32_t slot) const;
        // Calls visit for each entry the table keeps, in slot order; empty ones may be among them.
        template <typename Visit> void forEachEntry(Visit visit);
        template <typename Visit> void forEachEntry(Visit visit) const;
        // Replaces out with the encoded table.
        void encodeInto(Bytes& out) const;
        // Writes the entries of count slots from first on to out, count entries' bytes, empty
        // ones as zeros; whether any of them is not empty.
        bool encodeSlotsInto(uint32_t first, uint32_t count, uint8_t* out) const;
        // How many entries are not empty.
        size_t countEntries() const;

    private:
        // Where the slot is kept in sparse, or where it would go.
        size_t sparseIndex(uint32_t slot) const;

        // Beyond this many entries the table keeps all its slots.
        static constexpr size_t sparseLimit = 48;
        std::unique_ptr<HashTable> whole;
        // Ordered by slot.
        std::vector<std::pair<uint32_t, HashTableEntry>> sparse;
    };

    // The level-9 streams of the tables that commits write. A table's stream is made of its
    // segments of segmentBytes, each compressed alone and ended on a byte boundary (a sync flush),
    // between the zlib header and a final empty block with the table's checksum: one zlib stream
    // like any other to a reader. A segment's stream depends on its bytes alone, so the streams of
    // segments met lately are kept, and a table that changed in a few entries (the root, which
    // every commit rewrites, changes in one entry for a small commit) compresses only the segments
    // that hold them. Used by the committing thread alone.
    class TableStreams {
    public:
        static constexpr size_t segmentBytes = 512;
        static constexpr size_t segmentsPerTable = tableBytes / segmentBytes;
        // A table as its segments in order, segmentBytes each. The segments of empty entries only
        // are best given as zeroSegment, which costs neither a hash nor a compression.
        using Segments = std::array<const uint8_t*, segmentsPerTable>;
        static const uint8_t zeroSegment[segmentBytes];
        // Whether the streams of the segments that make compresses are kept for later calls.
        enum class Keep { No, Yes };
        // Replaces streams with the stream of each table; the segments not kept are compressed
        // on the pool's workers beside the calling thread when there are many.
        void make(std::span<const Segments> tables, AsyncPool* pool, std::vector<Bytes>& streams, Keep keep);

    private:
        // A direct-mapped cache: a segment lives in the slot its hash picks, until another
        // segment picks that slot. A slot is made when a segment first goes into it: most commits
        // keep the few segments of one root table.
        static constexpr size_t slotCount = 1024;
        struct Slot {
            std::array<uint8_t, segmentBytes> input {};
            Bytes stream;
        };
        std::vector<std::unique_ptr<Slot>> slots;
        // The stream of zeroSegment, made once.
        Bytes zeroStream;
    };

    // A file of a commit, checked and compressed before the commit takes the store's lock.
    struct PreparedFile {
        const std::string* name = nullptr;
        // In the commit's CompressedStreams.
        std::span<const uint8_t> compressed;
        // Why the file is refused; empty when it is committed.
        std::string refusal;
    };

    // The inflated tables that reads met last, by position, so that the root and the upper tables
    // are not read and inflated again for every read. An entry holds while the bytes at its
    // region stay as they were: every write of the file forgets the entries it overlaps.
    class TableReadCache {
    public:
        std::shared_ptr<const Bytes> find(uint64_t pos, uint64_t size);
        void insert(uint64_t pos, uint64_t size, std::shared_ptr<const Bytes> table);
        void forgetOverlapping(uint64_t pos, uint64_t size);

    private:
        struct Entry {
            uint64_t size = 0;
            std::shared_ptr<const Bytes> table;
            std::list<uint64_t>::iterator age;
        };
        std::mutex mutex;
        std::unordered_map<uint64_t, Entry> entries;
        // Positions, most recently used first.
        std::list<uint64_t> ages;
    };

    FileIO file;
    uint64_t nextSlot = 0;
    uint64_t nextGeneration = 0;
    std::vector<Region> freeRegions;
    std::vector<Region> releasedRegions;
    uint64_t rootTablePos = 0;
    uint32_t rootTableSize = 0;
    int64_t nextTempTableKey = INT64_MIN;
    std::unordered_map<int64_t, MutableTable> tableCache;
    // Reads hold storeLock shared. A commit holds commitLock from start to end, so commits run one
    // at a time, but storeLock exclusively only while it makes its version current: its writes go
    // to space that the current version does not use, so reads go on beside them and see the
    // previous version until the switch. Only the committing thread changes rootTablePos and
    // rootTableSize, under both locks; it reads them under commitLock alone.
    std::shared_mutex storeLock;
    std::mutex commitLock;
    std::atomic<uint64_t> lastFinishedGeneration { 0 };
    std::atomic<uint64_t> lastWriteTimeUS { 0 };
    // Set when a commit failed while its index block was being written: the disk may hold either
    // version, so this object refuses to commit again.
    std::string brokenText;
    IStoreFileObserver* fileObserver = nullptr;
    AsyncPool* compressionPool = nullptr;
    bool compressionPoolChosen = false;
    TableReadCache readCache;
    TableStreams tableStreams;
    // The tables that the commit under way wrote, as reads find them: once the version is current,
    // the read cache takes them, so that the next commit and the reads of the new version do not
    // read and inflate again the root and the tables a commit has just written.
    struct WrittenTable {
        uint64_t pos = 0;
        uint64_t size = 0;
        std::shared_ptr<const Bytes> bytes;
    };
    std::vector<WrittenTable> writtenTables;
    // The names of the descriptors that the commit under way wrote, by their regions' positions:
    // a name that meets one of them at a slot is compared without sending the pending writes to
    // the file and reading the name back.
    std::unordered_map<uint64_t, const std::string*> placedNames;
    // A commit's writes that continue one another, gathered into one write of the file. The
    // pieces are the callers' bytes, not copies: whatever a write takes from stays unchanged until
    // the next flushWrites.
    std::vector<FileIO::Piece> pendingWrite;
    uint64_t pendingWriteOffset = 0;
    uint64_t pendingWriteSize = 0;

    // Regions up to this size are read without first checking that the file is that long.
    static constexpr uint64_t probeThreshold = 1 << 16;

    Result<void> openFile(const std::string& path, bool validateFreeRegions);
    bool readIndexBlock(IndexBlock& block, uint64_t& nextSlotOut);
    Result<void> listTableNames(
        uint64_t pos, uint64_t size, int depth, std::unordered_set<uint64_t>& visited, std::vector<std::string>& names);
    // How find and readFile hand out a file's bytes.
    // NameOnly reads nothing past the name.
    enum class FileBytes { Inflated, AsStored, NameOnly };
    Result<bool> find(const std::string& name, std::vector<uint8_t>& out, FileBytes form, const StoredFileKind& kind);
    Result<bool> readFile(const HashTableEntry& entry, const std::string& name, std::vector<uint8_t>& out,
        FileBytes form, const StoredFileKind& kind);
    // Writes size bytes at offset, maybe later: data must stay unchanged until flushWrites.
    bool writeAt(uint64_t offset, const uint8_t* data, uint64_t size);
    bool writeToFile(uint64_t offset, const uint8_t* data, uint64_t size);
    bool flushWrites();
    bool syncFile();
    // Keeps errno of a write or sync that failed (EIO when the failure set none) for ioErrorText.
    bool recordIoFailure();
    // "<what failed>: <the system's text for the last failed write or sync>", where "$+" in
    // whatFailed names the file.
    std::string ioErrorText(const char* whatFailed) const;

    // errno of the last write or sync that failed.
    int lastIoError = 0;
    // Writes and syncs that failed so far: a commit that failed without one met damage.
    uint64_t ioFailures = 0;
    std::string fileDescription = "the world file";
    OpenTexts openTexts;
    TableLoad loadTable(uint64_t pos, uint64_t size, std::shared_ptr<const Bytes>& table);

    // Both updates: compresses the inputs (on the pool when parallel), then commits them as one
    // version. sizeHint is what the inputs' worst-case streams add up to, 0 when unknown.
    Result<void> commit(const std::vector<const std::string*>& names, const StreamInput& input, bool parallel,
        uint64_t sizeHint, uint64_t generation, UpdateFailure* failureKind);
    Result<std::vector<PreparedFile>> prepareFiles(const std::vector<const std::string*>& names,
        const StreamInput& input, bool parallel, uint64_t sizeHint, std::unique_ptr<CompressedStreams>& streams);
    Result<void> commitFiles(std::vector<PreparedFile>& files, std::vector<std::string>& refused);
    Result<void> checkCommitSpace(const std::vector<PreparedFile>& files);
    std::optional<uint64_t> allocStorageRegion(uint64_t size);
    Result<void> getMutableHashTable(int64_t key, uint32_t size, MutableTable*& table);
    Result<void> encodeFileRecur(MurmurHash3& state, const std::string& name, std::span<const uint8_t> data,
        int64_t key, uint32_t size, int depth, bool& refused);
    Result<void> encodeFileDescriptor(HashTableEntry& entry, const std::string& name, std::span<const uint8_t> data);
    Result<void> releaseRegion(const Region& region);
    // A table that this commit changed, with the parent's entry (or the root's place) that its
    // new place goes to.
    struct ChangedTable {
        const MutableTable* table = nullptr;
        uint64_t* key = nullptr;
        uint32_t* size = nullptr;
        int height = 0;
    };
    Result<void> collectChangedTables(uint64_t& key, uint32_t& size, std::unordered_set<int64_t>& seen,
        std::vector<ChangedTable>& changed, int& height);
    Result<void> writeHashTables(uint64_t& rootKey, uint32_t& rootSize);
    Result<void> placeHashTable(uint64_t& key, uint32_t& size, std::span<const uint8_t> compressed);
    Result<void> writeFreeRegionTable(Region& tableRegion);
    bool canPushDown(const MurmurHash3& state, const std::string& name, const std::string& storedName, int depth) const;
};

} // namespace quarrytide
