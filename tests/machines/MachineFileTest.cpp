// Machine files as a local world reads them back: damage keeps what decoded before it and is
// reported once, with the file and the machine's position.

#include <sstream>

#include "foundation/Log.h"
#include "world/LocalWorldFixture.h"

namespace quarrytide {

using namespace localWorldTest;

namespace {
class MachineFileTest : public LocalWorldFixture {
protected:
    // Opens the world with the log going to a file and answers what it logged.
    std::string openLogged()
    {
        const std::filesystem::path logPath = dir / "log.txt";
        Log::init(logPath.string());
        openWorld();
        Log::flush();
        Log::init("");
        return readWholeFile(logPath);
    }

    static size_t countOf(const std::string& text, const std::string& part)
    {
        size_t count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++count;
        return count;
    }
};
} // namespace

TEST_F(MachineFileTest, TheFileIsTheMapOfTheMachinesAndEachComponentsState)
{
    openLoaded();
    world->setBlockAt({ 1, 2, 3 }, "main:testMachine", 0, false);
    auto& machine = static_cast<TestMachine&>(*world->getMachine({ 1, 2, 3 }));
    machine.updates = 0x01020304;
    machine.getComponent<ChunkMonitorComponent>().monitor(handles.front());
    std::vector<uint8_t> file { 0xAB };
    machine.serializeMachineFile(file);
    ASSERT_EQ(file[0], 0xAB);

    std::unordered_map<std::string, std::vector<uint8_t>> entries;
    EXPECT_EQ(deserialize(file.data() + 1, file.size() - 1, entries), file.size() - 1);
    std::unordered_map<std::string, std::vector<uint8_t>> expected;
    expected[""] = { 4, 3, 2, 1 };
    expected[GateComponent::tagName] = {};
    machine.getComponent<ChunkMonitorComponent>().serializeState(expected[ChunkMonitorComponent::tagName]);
    EXPECT_EQ(entries, expected);
}

TEST_F(MachineFileTest, ADamagedFileKeepsWhatDecodedBeforeTheDamageAndIsReportedOnce)
{
    openLoaded();
    loadChunk({ -1, 17, 5 });
    world->setBlockAt({ -1, 17, 5 }, "main:testMachine", 0, false);
    world->setBlockAt({ 3, 1, 1 }, "main:testMachine", 0, false);
    closeWorld();

    // The machine's own entry whole, then a component entry cut short.
    std::vector<uint8_t> damaged;
    serializeInto(damaged, uint32_t { 2 }, std::string(), serialize(uint32_t { 41 }));
    serializeInto(damaged, std::string(ChunkMonitorComponent::tagName), uint32_t { 12 });
    damaged.push_back(1);
    const std::string damagedPath = "wgrid/lvl0/x-16/y16/z0/mach_-1_17_5.dat";
    const std::string missingPath = "wgrid/lvl0/x0/y0/z0/mach_3_1_1.dat";
    writeStoredFiles(worldPath(), { { damagedPath, damaged }, { missingPath, {} } });

    const std::string log = openLogged();
    ASSERT_EQ(world->getMachines().size(), 2u);
    EXPECT_EQ(static_cast<TestMachine&>(*world->getMachine({ -1, 17, 5 })).updates, 41u);
    EXPECT_EQ(countOf(log,
                  "[WARN] The machine file '" + damagedPath
                      + "' of the machine at (-1, 17, 5) is damaged; what could be read was kept"),
        1u)
        << log;
    EXPECT_EQ(countOf(log,
                  "[WARN] The machine file '" + missingPath
                      + "' of the machine at (3, 1, 1) is missing or empty; the machine starts anew"),
        1u)
        << log;

    // A whole file is read without a word.
    closeWorld();
    EXPECT_EQ(openLogged().find("machine file"), std::string::npos);
}

} // namespace quarrytide
