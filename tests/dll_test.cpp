// veltrask.dll played by the simulator under the emulated processor, against libveltrask.so:
// every output byte for byte, whatever the scenario, settings or match; no block left behind
// after a hundred loads; and a DLL that faults is a message, never a crash.
#include <algorithm>
#include <elf.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Host.h"
#include "PluginLoader.h"
#include "INIClass.h"
#include "SimSupport.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using test::Quoted;
using test::Result;
using test::Run_Sim;
using test::Scratch;

const std::string examples = VELTRASK_SOURCE_DIR "/examples/";
const std::string dll = VELTRASK_DLL_PATH;

std::string Bytes_Of(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An output with the plug-in it names left out: the one thing the two builds must say otherwise.
std::string Without_Plugin(std::string out)
{
    // "Plug-in: NAME, ..." to its line's end, with a line "  (PATH)" after it; {"plugin":{...}}.
    for (std::size_t at = out.find("Plug-in: "); at != std::string::npos; at = out.find("Plug-in: ", at + 1)) {
        std::size_t end = out.find('\n', at);
        if (end != std::string::npos && out.compare(end, 4, "\n  (") == 0) {
            end = out.find('\n', end + 1);
        }
        out.replace(at, (end == std::string::npos ? out.size() : end) - at, "(the plug-in)");
    }
    for (std::size_t at = out.find("\"plugin\":{"); at != std::string::npos; at = out.find("\"plugin\":{", at + 1)) {
        const std::size_t end = out.find('}', at);
        out.replace(at, (end == std::string::npos ? out.size() : end + 1) - at, "(the plug-in)");
    }
    return out;
}

// Runs the simulator with `arguments` twice, with the .so and with the DLL, and compares: byte
// for byte but for the plug-in each names, which says which build played.
void Expect_Same(const std::string& arguments)
{
    const Result so = Run_Sim(arguments);
    const Result windows = Run_Sim(arguments + " --plugin " + Quoted(dll));
    ASSERT_EQ(so.Status, windows.Status) << arguments << "\n" << windows.Err;
    EXPECT_GT(so.Out.size(), 100u) << arguments;
    EXPECT_NE(so.Out.find("shared library"), std::string::npos) << arguments << ": the output does not say which plug-in played";
    EXPECT_NE(windows.Out.find("DLL for the host's platform"), std::string::npos)
        << arguments << ": a run of the DLL does not say so";
    EXPECT_NE(windows.Out.find(VELTRASK_VERSION), std::string::npos) << arguments << ": the DLL's version is not said";
    EXPECT_TRUE(Without_Plugin(so.Out) == Without_Plugin(windows.Out)) << arguments << ": the DLL printed something else";
}

TEST(WindowsDll, PlaysEveryScenarioMatchAndSweepByteForByteAsTheLinuxBuild)
{
    ASSERT_TRUE(fs::exists(dll)) << dll;
    for (const std::string scenario : {"default.scenario", "reload.scenario"}) {
        Expect_Same(Quoted(examples + scenario) + " --json");
        Expect_Same(Quoted(examples + scenario));
    }
    Expect_Same(Quoted(examples + "default.scenario") + " --settings " + Quoted(examples + "settings-exempt.ini") + " --json");
    for (const std::string seed : {"1", "7", "42"}) {
        Expect_Same("--random " + seed + " --vehicles 300 --length 300 --settings " + Quoted(examples + "settings.ini") +
                    " --reload 150=" + Quoted(examples + "settings-fast.ini") + " --json");
        Expect_Same("--random " + seed + " --vehicles 1000 --length 600 --summary-json -");
    }
    Expect_Same("--random 3 --vehicles 200 --length 120 --sweep ChecksCount=2..5");
}

// The settings fuzzer's seeds and the INI reader's own cases, each played as a scenario's
// settings through both builds.
TEST(WindowsDll, PlaysTheSettingsCorpusAsTheLinuxBuild)
{
    Scratch scratch;
    int played = 0;
    for (const std::string folder : {"/tests/fuzz/corpus/ini", "/tests/ini_cases"}) {
        for (const auto& entry : fs::directory_iterator(VELTRASK_SOURCE_DIR + folder)) {
            if (entry.path().extension() != ".ini") {
                continue;
            }
            fs::copy_file(entry.path(), scratch.Path("s.ini"), fs::copy_options::overwrite_existing);
            const std::string scenario =
                scratch.Write("c.scenario", "settings s.ini\nlength 20\nvehicle T Heavy_Tank roll 180\nvehicle B Light_Buggy roll "
                                            "180\nvehicle D Recon_Drone pitch 90\nvehicle N Tank_0003 roll 180\n");
            const Result so = Run_Sim(Quoted(scenario) + " --json");
            const Result windows = Run_Sim(Quoted(scenario) + " --json --plugin " + Quoted(dll));
            EXPECT_EQ(so.Status, windows.Status) << entry.path();
            EXPECT_TRUE(Without_Plugin(so.Out) == Without_Plugin(windows.Out)) << entry.path() << ": the DLL played it otherwise";
            ++played;
        }
    }
    EXPECT_GT(played, 10);
}

TEST(WindowsDll, LoadPlayAndUnloadAHundredTimesLeavesNoBlock)
{
    INIClass ini;
    std::string error;
    ASSERT_TRUE(test::Said(standin::Load_Ini_Text("[Veltrask]\nCheckInterval = 1\nChecksCount = 2\n[Veltrask_RotateUpwardsPresets]\n"
                                       "1 = Light_Buggy\n",
                                       "dll.ini", ini), error))
        << error;
    standin::PluginFile file;
    ASSERT_TRUE(test::Said(file.Open(dll), error)) << error;
    ASSERT_TRUE(file.Is_Windows_Dll());
    const long long blocks = test::Live_Blocks();
    for (int cycle = 0; cycle < 100; ++cycle) {
        standin::LoadedPlugin plugin;
        ASSERT_TRUE(test::Said(plugin.Load(file), error)) << error;
        standin::Raise_Global_Settings(&ini);
        standin::Load_Level(10);
        standin::Create_Vehicle("a", "Heavy_Tank", 0, test::Rolled(180));
        standin::Create_Vehicle("b", "Light_Buggy", 0, test::Pitched(90));
        for (int tick = 0; tick < 40 + cycle % 7; ++tick) {
            standin::Tick();
        }
        plugin.Unload();
        ASSERT_EQ(test::Live_Blocks(), blocks) << "cycle " << cycle << ": blocks the DLL never gave back";
        ASSERT_EQ(standin::Live_Script_Count(), 0) << "cycle " << cycle;
    }
}

// The file offset of the first instruction of a PE32 DLL's export `name`, or of its entry point
// (DllMain's start-up) when `name` is null.
std::size_t Code_Offset(const std::string& b, const char* name)
{
    const auto u32 = [&](std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    };
    const auto u16 = [&](std::size_t at) {
        std::uint16_t v;
        std::memcpy(&v, b.data() + at, 2);
        return v;
    };
    const std::size_t pe = u32(0x3C), opt = pe + 24, sections = opt + u16(pe + 20);
    const auto offset = [&](std::uint32_t rva) -> std::size_t {
        for (unsigned i = 0; i < u16(pe + 6); ++i) {
            const std::size_t s = sections + 40 * i;
            if (rva >= u32(s + 12) && rva < u32(s + 12) + u32(s + 16)) {
                return rva - u32(s + 12) + u32(s + 20);
            }
        }
        return 0;
    };
    if (name == nullptr) {
        return offset(u32(opt + 16));
    }
    const std::size_t exports = offset(u32(opt + 96));
    const std::size_t names = offset(u32(exports + 32)), ordinals = offset(u32(exports + 36)), functions = offset(u32(exports + 28));
    for (std::uint32_t i = 0; i < u32(exports + 24); ++i) {
        if (std::strcmp(b.data() + offset(u32(names + 4 * i)), name) == 0) {
            return offset(u32(functions + 4 * u16(ordinals + 2 * i)));
        }
    }
    return 0;
}

TEST(WindowsDll, HostileDllsBuiltWithOurToolchainEachEndInTheirNamedFault)
{
    // Each of these DLLs does one thing the host's platform would not let pass, or the bridge
    // once let through (a crash, a use of freed memory, a wrong result played on). Each ends the
    // run with status 2 and one line naming the fault, at once.
    Scratch scratch;
    const std::string destroyed =
        scratch.Write("destroyed.scenario", "length 3\nrate 30\nvehicle A Heavy_Tank\nvehicle B Light_Buggy\nat 1 destroy A\n");
    const std::string played = Quoted(examples + "default.scenario");
    const struct
    {
        const char* Kind;
        std::string Said;
        std::string Scenario;
    } cases[] = {
        {"wild_memcpy", "the DLL handed the host memory it cannot read, at 0x00001000; the import it last called: memcpy; in "
                        "Load_Global_Settings, before the game began",
         played},
        {"privileged", "the DLL ran a privileged instruction (cli) at 0x", played},
        {"recursion", "the DLL's calls into the host and back into the DLL nest more than 16 deep", played},
        {"stays",
         "unloaded still subscribed to global-settings and level-loaded and tick (a plug-in unsubscribes and "
         "withdraws its factories as it is unloaded)",
         played},
        {"same_script", "the DLL's factory Hostile_Again handed out the script at 0x", played},
        {"dead_object", "the DLL passed an object the host has destroyed (0x", Quoted(destroyed)},
    };
    for (const auto& c : cases) {
        const std::string path = VELTRASK_HOSTILE_DLL_DIR "/hostile_" + std::string(c.Kind) + ".dll";
        ASSERT_TRUE(fs::is_regular_file(path)) << path;
        const Result r = Run_Sim(c.Scenario + " --plugin " + Quoted(path));
        EXPECT_EQ(r.Status, 2) << c.Kind;
        EXPECT_NE(r.Err.find(c.Said), std::string::npos) << c.Kind << ": " << r.Err;
        EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << c.Kind << ": " << r.Err;
    }
}

TEST(WindowsDll, TheRunBoundsCountWhatTheEmulatedProcessorCosts)
{
    // 30 ticks of 1,000 vehicles and a match's start-up are within the bound with the Linux
    // build; with the DLL, each vehicle-tick counts as 60.
    const std::string match = "--random 1 --vehicles 1000 --length 1 --max-vehicle-ticks 10050000";
    EXPECT_EQ(Run_Sim(match).Status, 0);
    const Result r = Run_Sim(match + " --plugin " + Quoted(dll));
    EXPECT_EQ(r.Status, 2);
    EXPECT_NE(r.Err.find("this random match would take 1.18e+07 vehicle-ticks (30 ticks with 1000 objects, each vehicle-tick 60 "
                         "times the Linux build's for a DLL run in the emulated processor, and 1e+07 to start 1 match)"),
              std::string::npos)
        << r.Err;
}

TEST(WindowsDll, ADllThatFaultsOrRunsAwayIsAMessageNeverACrash)
{
    Scratch scratch;
    const std::string original = Bytes_Of(dll);
    const std::size_t init = Code_Offset(original, "Plugin_Init");
    ASSERT_GT(init, 0u);
    const struct
    {
        std::string What;
        std::string Code;
        std::string Said;
    } cases[] = {
        {"an invalid instruction", std::string("\x0f\x0b", 2), "veltrask.dll: the DLL stopped on Invalid instruction"},
        // xor eax, eax; mov eax, [eax] (the relocation of the code it overwrites touches only its fifth byte)
        {"a read of address 0", std::string("\x31\xc0\x8b\x00", 4), "the DLL read from unmapped memory at 0x00000000"},
        {"a loop without end", std::string("\xeb\xfe", 2), "the DLL did not return within 50000000 instructions"},
        // mov eax, ThePlugin (kept, for its relocation); xor eax, eax; mov al, 0x68; shl eax, 24;
        // jmp eax: into the host's data for the DLL, which was mapped executable.
        {"a jump into the host's data", std::string("\xb8\x48\x40\x00\x10\x31\xc0\xb0\x68\xc1\xe0\x18\xff\xe0", 14),
         "the DLL ran code in memory that holds no code, at 0x68000000"},
        // What only the system may run: on the host's platform a fault, not a no-op.
        {"cli", std::string("\xfa", 1), "the DLL ran a privileged instruction (cli) at 0x"},
        {"hlt", std::string("\xf4", 1), "the DLL ran a privileged instruction (hlt) at 0x"},
    };
    for (const auto& c : cases) {
        std::string patched = original;
        patched.replace(init, c.Code.size(), c.Code);
        const std::string path = scratch.Write("veltrask.dll", patched);
        const Result r = Run_Sim(Quoted(examples + "default.scenario") + " --plugin " + Quoted(path));
        EXPECT_EQ(r.Status, 2) << c.What;
        EXPECT_NE(r.Err.find(c.Said), std::string::npos) << c.What << ": " << r.Err;
        EXPECT_NE(r.Err.find("in Plugin_Init, before the game began"), std::string::npos) << c.What << ": " << r.Err;
        // Said once, by the host that stopped it: not a second time as the plug-in ending the process.
        EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << c.What << ": " << r.Err;
    }
    // Text from inside the DLL is escaped as every other name: an import named with a line end
    // and a terminal escape fakes no line and drives no terminal.
    {
        std::string patched = original;
        const std::size_t memcpy_name = patched.find(std::string("\0memcpy\0", 8));
        ASSERT_NE(memcpy_name, std::string::npos);
        patched.replace(memcpy_name + 1, 6, "me\nc\x1bp");
        const Result r = Run_Sim(Quoted(examples + "default.scenario") + " --plugin " + Quoted(scratch.Write("named.dll", patched)));
        EXPECT_EQ(r.Status, 2);
        EXPECT_NE(r.Err.find("the DLL called me\\x0ac\\x1bp from msvcrt.dll, which the stand-in host does not provide"),
                  std::string::npos)
            << r.Err;
        EXPECT_EQ(r.Err.find('\x1b'), std::string::npos);
        EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
    }
    // A stop in its start-up is said to be DllMain's (it once read only "its start-up code").
    {
        std::string patched = original;
        const std::size_t entry = Code_Offset(original, nullptr);
        ASSERT_GT(entry, 0u);
        patched.replace(entry, 2, std::string("\x0f\x0b", 2));
        const Result r = Run_Sim(Quoted(examples + "default.scenario") + " --plugin " + Quoted(scratch.Write("start.dll", patched)));
        EXPECT_EQ(r.Status, 2);
        EXPECT_NE(r.Err.find("the DLL stopped on Invalid instruction"), std::string::npos) << r.Err;
        EXPECT_NE(r.Err.find("in DllMain, its start-up code as it was loaded"), std::string::npos) << r.Err;
    }
    // A DLL the loader cannot lay out is refused before anything runs.
    const std::string cut = scratch.Write("cut.dll", original.substr(0, 900));
    const Result r = Run_Sim(Quoted(examples + "default.scenario") + " --plugin " + Quoted(cut));
    EXPECT_EQ(r.Status, 2);
    EXPECT_NE(r.Err.find("cut.dll: not a plug-in DLL this host can run: damaged:"), std::string::npos) << r.Err;
}

}  // namespace
