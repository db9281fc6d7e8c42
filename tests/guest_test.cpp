// veltrask.dll itself, run under the emulated processor: laid out at a base other than its own
// with its relocations applied, its imports bound to native handlers, started, asked for its
// plug-in, and stopped, by the very calling conventions the host's platform uses.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "GuestDll.h"
#include "Bridge.h"
#include "GuestPlugin.h"
#include "GuestStandIns.h"
#include "GuestHandles.h"
#include "Host.h"
#include "GuestMemory.h"
#include "PeImage.h"
#include "Said.h"
#include "TestSupport.h"

namespace {

using standin::guest::Binding;
using standin::guest::GuestCpu;
using standin::guest::GuestDll;
using standin::guest::PeImport;

std::vector<char> Dll_Bytes()
{
    std::ifstream in(VELTRASK_DLL_PATH, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What the DLL asked of the host while it started and stopped.
struct Recorder
{
    explicit Recorder(GuestCpu& cpu) : Cpu(cpu) {}

    GuestCpu& Cpu;
    std::vector<std::pair<int, std::uint32_t>> Registered;    // (event, plug-in)
    std::vector<std::pair<int, std::uint32_t>> Unregistered;
    std::vector<std::string> Factories;                       // names, as made
    std::vector<std::string> Withdrawn;
    std::uint32_t Heap = 0x40000000;                          // a bump allocator for operator new
    std::map<std::string, std::uint32_t> Variables;

    Binding Bind(const PeImport& import)
    {
        Binding b;
        b.Known = true;
        const std::string& n = import.Name;
        if (standin::guest::Is_Data_Import(n)) {
            auto found = Variables.find(n);
            if (found == Variables.end()) {
                const std::uint32_t at = 0x50000000 + 0x100 * static_cast<std::uint32_t>(Variables.size());
                found = Variables.emplace(n, at).first;
            }
            b.Data = found->second;
        } else if (n == "?RegisterEvent@@YAXW4EventType@@PAVPlugin@@@Z") {
            b.Run = [this](GuestCpu& c) { Registered.emplace_back(static_cast<int>(c.Arg(0)), c.Arg(1)); };
        } else if (n == "?UnregisterEvent@@YAXW4EventType@@PAVPlugin@@@Z") {
            b.Run = [this](GuestCpu& c) { Unregistered.emplace_back(static_cast<int>(c.Arg(0)), c.Arg(1)); };
        } else if (n == "??0ScriptFactory@@QAE@PBD0@Z") {
            b.Pops = 8;  // __thiscall: this in ECX, the callee pops the name and description
            b.Run = [this](GuestCpu& c) {
                Factories.push_back(c.Read_Text(c.Arg(0)));
                c.Write_U32(c.This() + 4, c.Arg(0));
                c.Return(c.This());
            };
        } else if (n == "??1ScriptFactory@@UAE@XZ") {
            b.Run = [this](GuestCpu& c) { Withdrawn.push_back(c.Read_Text(c.Read_U32(c.This() + 4))); };
        } else if (n == "??2@YAPAXI@Z" || n == "??_U@YAPAXI@Z") {
            b.Run = [this](GuestCpu& c) {
                c.Return(Heap);
                Heap += (c.Arg(0) + 15) & ~15u;
            };
        } else if (n == "??3@YAXPAX@Z" || n == "??_V@YAXPAX@Z") {
            b.Run = [](GuestCpu&) {};
        } else {
            b.Known = false;
        }
        return b;
    }
};

struct Loaded
{
    GuestCpu Cpu;
    Recorder Record{Cpu};
    GuestDll Dll{Cpu};
    std::string Error;

    bool Load(const std::vector<char>& bytes, std::uint32_t base = 0x20000000)
    {
        return Cpu.Map(0x40000000, 0x100000) && Cpu.Map(0x50000000, 0x10000) &&
               test::Said(Dll.Load(bytes, base, [this](const PeImport& i) { return Record.Bind(i); }), Error);
    }
};

TEST(GuestDll, StartsAtAMovedBaseHandsOverItsPluginAndStopsAsTheHostsPlatformWould)
{
    const std::vector<char> bytes = Dll_Bytes();
    ASSERT_GT(bytes.size(), 4096u) << "no DLL at " VELTRASK_DLL_PATH;
    for (std::uint32_t base : {0x10000000u, 0x20000000u, 0x31230000u}) {
        SCOPED_TRACE("base " + std::to_string(base));
        Loaded dll;
        ASSERT_TRUE(dll.Cpu.Ready()) << dll.Cpu.Error();
        ASSERT_TRUE(dll.Load(bytes, base)) << dll.Error;
        ASSERT_TRUE(test::Said(dll.Dll.Attach(), dll.Error)) << dll.Error;
        // The plug-in object subscribes to its three events as it is built, and the two script
        // factories make their names creatable.
        ASSERT_EQ(dll.Record.Registered.size(), 3u);
        EXPECT_EQ(dll.Record.Registered[0].first, 0);
        EXPECT_EQ(dll.Record.Registered[1].first, 12);
        EXPECT_EQ(dll.Record.Registered[2].first, 4);
        EXPECT_EQ(dll.Record.Factories, (std::vector<std::string>{"Veltrask_Script", "RotateUpwards_Script"}));

        const std::uint32_t init = dll.Dll.Export("Plugin_Init");
        ASSERT_NE(init, 0u);
        std::uint32_t plugin = 0;
        ASSERT_TRUE(dll.Cpu.Call(init, 0, {}, plugin)) << dll.Cpu.Error();
        EXPECT_EQ(plugin, dll.Record.Registered[0].second) << "Plugin_Init hands over the object that subscribed";
        EXPECT_GE(plugin, base) << "the plug-in lives in the DLL's own image, relocated";
        EXPECT_LT(plugin, base + 0x100000);

        // Its sections are mapped as the host's platform maps them: code is never written (a
        // loop rewriting its own code once ran the emulator out of memory) and data never run.
        GuestCpu& cpu = dll.Cpu;
        ASSERT_TRUE(cpu.Map(0x61000000, 0x1000, nullptr, true));
        const auto run = [&cpu](const std::vector<std::uint8_t>& code) {
            EXPECT_TRUE(cpu.Write(0x61000000, code.data(), code.size()));
            std::uint32_t result = 0;
            return cpu.Call(0x61000000, 0, {}, result) ? std::string("returned") : cpu.Error();
        };
        const auto le = [](std::uint32_t v) {
            return std::vector<std::uint8_t>{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                             static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
        };
        std::vector<std::uint8_t> write_code = {0xC6, 0x05};  // mov byte [init], 0x90; ret
        for (std::uint8_t b : le(init)) write_code.push_back(b);
        write_code.insert(write_code.end(), {0x90, 0xC3});
        EXPECT_EQ(run(write_code), "the DLL wrote to memory it may only read (its code or constants), at " +
                                       standin::guest::Hex(init) + " (instruction at 0x61000000)");
        std::vector<std::uint8_t> run_data = {0xB8};  // mov eax, plugin; jmp eax
        for (std::uint8_t b : le(plugin)) run_data.push_back(b);
        run_data.insert(run_data.end(), {0xFF, 0xE0});
        EXPECT_EQ(run(run_data).rfind("the DLL ran code in memory that holds no code, at " + standin::guest::Hex(plugin), 0), 0u);
        std::vector<std::uint8_t> write_data = {0xC6, 0x05};  // its data it writes as ever
        for (std::uint8_t b : le(plugin + 64)) write_data.push_back(b);
        write_data.insert(write_data.end(), {0x00, 0xC3});
        std::uint8_t kept = 0;
        ASSERT_TRUE(cpu.Read(plugin + 64, &kept, 1));
        write_data[6] = kept;
        EXPECT_EQ(run(write_data), "returned");

        ASSERT_TRUE(test::Said(dll.Dll.Detach(), dll.Error)) << dll.Error;
        EXPECT_EQ(dll.Record.Unregistered.size(), 3u);
        EXPECT_EQ(dll.Record.Withdrawn, (std::vector<std::string>{"RotateUpwards_Script", "Veltrask_Script"}));
    }
}

TEST(GuestDll, FaultsInsideTheDllAreMessagesNamingWhatAndWhere)
{
    const std::vector<char> bytes = Dll_Bytes();
    ASSERT_GT(bytes.size(), 4096u);
    {
        // An import the stand-in does not provide stops the DLL when called, by its name.
        GuestCpu cpu;
        GuestDll dll(cpu);
        std::string error;
        ASSERT_TRUE(test::Said(dll.Load(bytes, 0x20000000,
                                        [](const PeImport& i) {
                                            Binding b;
                                            b.Known = standin::guest::Is_Data_Import(i.Name);
                                            b.Data = 0x7E000000;
                                            return b;
                                        }),
                               error))
            << error;
        EXPECT_FALSE(test::Said(dll.Attach(), error));
        EXPECT_NE(error.find("the DLL called ??0ScriptFactory@@QAE@PBD0@Z from scripts.dll, which the stand-in host does "
                             "not provide"),
                  std::string::npos)
            << error;
    }
    GuestCpu cpu;
    ASSERT_TRUE(cpu.Map(0x60000000, 0x1000, nullptr, true));
    const unsigned char forever[] = {0xEB, 0xFE};  // jmp $
    const unsigned char invalid[] = {0x0F, 0x0B};  // ud2
    const unsigned char wild_read[] = {0xA1, 0x00, 0x00, 0x00, 0x00, 0xC3};  // mov eax, [0]; ret
    const unsigned char answer_early[] = {0xB8, 0x07, 0x00, 0x00, 0x00, 0xC3};  // mov eax, 7; ret
    ASSERT_TRUE(cpu.Write(0x60000000, forever, sizeof(forever)));
    ASSERT_TRUE(cpu.Write(0x60000010, invalid, sizeof(invalid)));
    ASSERT_TRUE(cpu.Write(0x60000020, wild_read, sizeof(wild_read)));
    std::uint32_t result = 0;
    EXPECT_FALSE(cpu.Call(0x60000000, 0, {}, result, 100000));
    EXPECT_EQ(cpu.Error(), "the DLL did not return within 100000 instructions (at 0x60000000)");
    EXPECT_FALSE(cpu.Call(0x60000010, 0, {}, result));
    EXPECT_NE(cpu.Error().find("(instruction at 0x60000010)"), std::string::npos) << cpu.Error();
    EXPECT_FALSE(cpu.Call(0x60000020, 0, {}, result));
    EXPECT_EQ(cpu.Error(), "the DLL read from unmapped memory at 0x00000000 (instruction at 0x60000020)");
    EXPECT_FALSE(cpu.Call(0x00000040, 0, {}, result));
    EXPECT_EQ(cpu.Error().rfind("the DLL ran code at unmapped memory at 0x00000040", 0), 0u) << cpu.Error();
    // Memory mapped for data holds no code: running it is a fault, not whatever its bytes decode to.
    ASSERT_TRUE(cpu.Map(0x61000000, 0x1000));
    ASSERT_TRUE(cpu.Write(0x61000000, answer_early, sizeof(answer_early)));
    EXPECT_FALSE(cpu.Call(0x61000000, 0, {}, result));
    EXPECT_EQ(cpu.Error().rfind("the DLL ran code in memory that holds no code, at 0x61000000", 0), 0u) << cpu.Error();
    // And the processor still serves a call that behaves.
    const unsigned char answer[] = {0xB8, 0x2A, 0x00, 0x00, 0x00, 0xC3};  // mov eax, 42; ret
    ASSERT_TRUE(cpu.Write(0x60000030, answer, sizeof(answer)));
    ASSERT_TRUE(cpu.Call(0x60000030, 0, {}, result)) << cpu.Error();
    EXPECT_EQ(result, 42u);
}

TEST(GuestCpu, WhatTheHostsPlatformRefusesIsAFaultNamedWithItsAddress)
{
    // The emulator runs everything with full privilege; a plug-in on the host's platform does not.
    GuestCpu cpu;
    ASSERT_TRUE(cpu.Map(0x60000000, 0x1000, nullptr, true));
    const std::vector<std::pair<std::vector<std::uint8_t>, std::string>> refused = {
        {{0xFA, 0xC3}, "cli"},
        {{0xEC, 0xC3}, "in"},
        {{0x66, 0xEF, 0xC3}, "out"},
        {{0x0F, 0x20, 0xC0, 0xC3}, "mov to or from a control register"},
        {{0x0F, 0x01, 0x10, 0xC3}, "lgdt"},
        {{0x0F, 0x30, 0xC3}, "wrmsr"},
        {{0xF4, 0xC3}, "hlt"},
    };
    std::uint32_t result = 0;
    for (const auto& [code, name] : refused) {
        ASSERT_TRUE(cpu.Write(0x60000000, code.data(), code.size()));
        EXPECT_FALSE(cpu.Call(0x60000000, 0, {}, result)) << name;
        EXPECT_EQ(cpu.Error(), "the DLL ran a privileged instruction (" + name +
                                   ") at 0x60000000, which the host's platform refuses");
    }
    // What a user-mode program may run, it runs.
    const std::vector<std::uint8_t> allowed = {0x0F, 0x01, 0x00,              // sgdt [eax]
                                               0x0F, 0xA2,                    // cpuid
                                               0xB8, 0x05, 0x00, 0x00, 0x00,  // mov eax, 5
                                               0xC3};
    ASSERT_TRUE(cpu.Map(0x61000000, 0x1000));
    ASSERT_TRUE(cpu.Write(0x60000000, allowed.data(), allowed.size()));
    ASSERT_TRUE(cpu.Write(0x60000100, "\xB8\x00\x00\x00\x61", 5));  // mov eax, 0x61000000
    ASSERT_TRUE(cpu.Write(0x60000105, "\xE9\xF6\xFE\xFF\xFF", 5));  // jmp 0x60000000
    ASSERT_TRUE(cpu.Call(0x60000100, 0, {}, result)) << cpu.Error();
    EXPECT_EQ(result, 5u);
    // A jump into the host's stubs where no import begins is the DLL's fault, not a hang.
    const std::uint32_t stub = cpu.Add_Stub("f", 0, false, [](GuestCpu&) {});
    ASSERT_NE(stub, 0u);
    for (std::uint32_t at : {stub + 16, stub + 0x100}) {
        EXPECT_FALSE(cpu.Call(at, 0, {}, result));
        EXPECT_EQ(cpu.Error(), "the DLL jumped into the host's import stubs at " + standin::guest::Hex(at) +
                                   ", where no import begins");
    }
}

TEST(GuestCpu, CallsNestedThroughTheHostShareOneBudgetAndADepth)
{
    GuestCpu cpu;
    ASSERT_TRUE(cpu.Map(0x60000000, 0x1000, nullptr, true));
    // The DLL's function calls an import whose handler calls the function again: recursion
    // through the host, with no end of its own.
    std::uint32_t depth = 0, deepest = 0;
    const std::uint32_t again = cpu.Add_Stub("again", 0, false, [&](GuestCpu& c) {
        ++depth;
        deepest = std::max(deepest, depth);
        std::uint32_t r = 0;
        c.Call(0x60000000, 0, {}, r);
        --depth;
    });
    // call [again]; ret  (the import's address at 0x60000800)
    ASSERT_TRUE(cpu.Write_U32(0x60000800, again));
    ASSERT_TRUE(cpu.Write(0x60000000, "\xFF\x15\x00\x08\x00\x60\xC3", 7));
    std::uint32_t result = 0;
    EXPECT_FALSE(cpu.Call(0x60000000, 0, {}, result));
    EXPECT_EQ(cpu.Error(), "the DLL's calls into the host and back into the DLL nest more than 16 deep");
    EXPECT_EQ(deepest, 16u);
    // A loop of round trips, each short, is one call from the host: one budget for them all.
    unsigned trips = 0;
    const std::uint32_t trip = cpu.Add_Stub("trip", 0, false, [&](GuestCpu& c) {
        ++trips;
        std::uint32_t r = 0;
        c.Call(0x60000100, 0, {}, r);  // mov eax, 1; ret
    });
    ASSERT_TRUE(cpu.Write_U32(0x60000804, trip));
    ASSERT_TRUE(cpu.Write(0x60000100, "\xB8\x01\x00\x00\x00\xC3", 6));
    ASSERT_TRUE(cpu.Write(0x60000200, "\xFF\x15\x04\x08\x00\x60\xEB\xF8", 8));  // again: call [trip]; jmp again
    EXPECT_FALSE(cpu.Call(0x60000200, 0, {}, result, 10000));
    EXPECT_EQ(cpu.Error().rfind("the DLL did not return within 10000 instructions (at ", 0), 0u) << cpu.Error();
    EXPECT_LT(trips, 10000u / 4);
    // With room for millions, the round trips are bounded in number (the emulator did not
    // survive some four million of them in one call).
    trips = 0;
    EXPECT_FALSE(cpu.Call(0x60000200, 0, {}, result));
    EXPECT_EQ(cpu.Error(), "the host called back into the DLL more than 32768 times within one call from the host");
    EXPECT_EQ(trips, 32769u);
    // A fault in a nested call ends the call that made it, with the nested call's fault.
    const std::uint32_t wild = cpu.Add_Stub("wild", 0, false, [](GuestCpu& c) {
        std::uint32_t r = 0;
        c.Call(0x60000300, 0, {}, r);  // mov eax, [0]
    });
    ASSERT_TRUE(cpu.Write_U32(0x60000808, wild));
    ASSERT_TRUE(cpu.Write(0x60000300, "\xA1\x00\x00\x00\x00\xC3", 6));
    ASSERT_TRUE(cpu.Write(0x60000400, "\xFF\x15\x08\x08\x00\x60\xB8\x07\x00\x00\x00\xC3", 12));  // call [wild]; mov eax, 7
    EXPECT_FALSE(cpu.Call(0x60000400, 0, {}, result));
    EXPECT_EQ(cpu.Error(), "the DLL read from unmapped memory at 0x00000000 (instruction at 0x60000300)");
    EXPECT_NE(result, 7u);
    // A DLL whose stack pointer leaves no room below it for the host's call back faults there.
    ASSERT_TRUE(cpu.Map(0x62000000, 0x1000));
    ASSERT_TRUE(cpu.Write(0x60000500, "\xBC\x40\x00\x00\x62\xFF\x15\x04\x08\x00\x60\xC3", 12));  // mov esp, ...; call [trip]
    EXPECT_FALSE(cpu.Call(0x60000500, 0, {}, result));
    EXPECT_EQ(cpu.Error().rfind("the DLL handed the host memory it cannot write, at 0x61ffff", 0), 0u) << cpu.Error();
    // And the processor serves the next call from the host afresh.
    ASSERT_TRUE(cpu.Call(0x60000100, 0, {}, result)) << cpu.Error();
    EXPECT_EQ(result, 1u);
}

TEST(GuestCpu, AnAddressTheDllHandsTheHostIsReadOrWrittenOnlyWhereMapped)
{
    // memcpy from an unmapped address once wrote zeros and returned; memset of 0xFFFFFFF0 bytes
    // allocated 4 GiB natively first; a position read from nowhere reached the journal.
    GuestCpu cpu;
    ASSERT_TRUE(cpu.Map(0x60000000, 0x1000, nullptr, true));
    ASSERT_TRUE(cpu.Map(0x61000000, 0x2000));
    ASSERT_TRUE(cpu.Write(0x61001FFC, "abcd", 4));  // a text that runs to the end of the mapping
    std::function<void(GuestCpu&)> body;
    bool acted = false;
    const std::uint32_t stub = cpu.Add_Stub("f", 0, false, [&](GuestCpu& c) {
        body(c);
        acted = !c.Stopping();
    });
    ASSERT_TRUE(cpu.Write_U32(0x60000800, stub));
    ASSERT_TRUE(cpu.Write(0x60000000, "\xFF\x15\x00\x08\x00\x60\xC3", 7));  // call [f]; ret
    const auto run = [&](std::function<void(GuestCpu&)> what) {
        body = std::move(what);
        acted = false;
        std::uint32_t result = 0;
        return cpu.Call(0x60000000, 0, {}, result) ? std::string("returned") : cpu.Error();
    };
    EXPECT_EQ(run([](GuestCpu& c) { c.Copy(0x61000000, 0x00001000, 16); }),
              "the DLL handed the host memory it cannot read, at 0x00001000");
    EXPECT_FALSE(acted);
    EXPECT_EQ(run([](GuestCpu& c) { c.Fill(0x61000000, 0, 0xFFFFFFF0u); }),
              "the DLL handed the host memory it cannot write, at 0x61000000");
    EXPECT_EQ(run([](GuestCpu& c) { c.Fill(0x61001000, 7, 0x2000); }),
              "the DLL handed the host memory it cannot write, at 0x61001000");
    EXPECT_EQ(run([](GuestCpu& c) { c.Read_U32(0xFFFFFFFE); }), "the DLL handed the host memory it cannot read, at 0xfffffffe");
    EXPECT_EQ(run([](GuestCpu& c) { c.Read_Text(0x61001FFC); }), "the DLL handed the host memory it cannot read, at 0x61002000");
    // What is mapped is served, and null is no text rather than a fault.
    std::string text = "x";
    EXPECT_EQ(run([&](GuestCpu& c) {
                  c.Copy(0x61000010, 0x61001FFC, 4);
                  c.Fill(0x61000014, 0, 1);
                  text = c.Read_Text(0x61000010) + c.Read_Text(0);
              }),
              "returned");
    EXPECT_TRUE(acted);
    EXPECT_EQ(text, "abcd");
}

TEST(GuestDll, AFileThatIsNoDllForThisLoaderIsRefusedWithWhy)
{
    std::vector<char> bytes = Dll_Bytes();
    ASSERT_GT(bytes.size(), 4096u);
    const auto refused = [](const std::vector<char>& b) {
        GuestCpu cpu;
        GuestDll dll(cpu);
        std::string error;
        EXPECT_FALSE(test::Said(dll.Load(b, 0x20000000, [](const PeImport&) { return Binding{}; }), error));
        return error;
    };
    EXPECT_EQ(refused(std::vector<char>(bytes.begin(), bytes.begin() + 40)), "not a Windows DLL");
    std::vector<char> other = bytes;
    std::uint32_t pe = 0;
    std::memcpy(&pe, other.data() + 0x3C, 4);
    other[pe + 4] = 0x64;  // x86-64
    other[pe + 5] = static_cast<char>(0x86);
    EXPECT_EQ(refused(other), "a Windows DLL for another processor than i386");
    EXPECT_EQ(refused(std::vector<char>(bytes.begin(), bytes.begin() + 1024)), "damaged: a section lies outside the file or the image");
    EXPECT_EQ(refused(bytes), "imports the variable ?Commands@@3PAUScriptCommands@@A from scripts.dll, which the stand-in host "
                              "does not provide");
    // A relocation directory whose address plus size wraps was read as none, and the DLL laid
    // out unrelocated at another base.
    std::vector<char> wrapped = bytes;
    const std::size_t relocations = pe + 24 + 96 + 8 * 5;
    const std::uint32_t huge = 0xFFFFF000u;
    std::memcpy(wrapped.data() + relocations + 4, &huge, 4);
    EXPECT_EQ(refused(wrapped), "damaged: its relocations lie outside the image");
}

// A DLL of `descriptors` import descriptors from one DLL that all share one table of `names`
// names: what a loader that reads every pair would make descriptors x names imports of.
std::vector<char> Many_Imports(std::uint32_t descriptors, std::uint32_t names)
{
    const std::uint32_t section = 0x1000, raw = 0x200;
    const std::uint32_t table = (descriptors + 1) * 20, dll_name = table, lookup = dll_name + 16;
    const std::uint32_t hints = lookup + (names + 1) * 4, content = hints + names * 8;
    const std::uint32_t image = section + ((content + 0xFFF) & ~0xFFFu);
    std::vector<char> b(raw + content, '\0');
    const auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
    const auto put16 = [&](std::size_t at, std::uint16_t v) { std::memcpy(b.data() + at, &v, 2); };
    b[0] = 'M';
    b[1] = 'Z';
    put32(0x3C, 0x40);
    std::memcpy(b.data() + 0x40, "PE\0\0", 4);
    put16(0x44, 0x14C);       // i386
    put16(0x46, 1);           // one section
    put16(0x54, 224);         // the optional header's size
    put16(0x56, 0x2102);      // a 32-bit DLL
    const std::size_t opt = 0x58;
    put16(opt, 0x10B);        // PE32
    put32(opt + 28, 0x10000000);
    put32(opt + 32, 0x1000);  // section alignment
    put32(opt + 36, 0x200);   // file alignment
    put32(opt + 56, image);
    put32(opt + 60, raw);     // the headers' size
    put32(opt + 92, 16);      // data directories
    put32(opt + 96 + 8, section);
    put32(opt + 96 + 12, table);
    const std::size_t header = opt + 224;
    put32(header + 8, content);
    put32(header + 12, section);
    put32(header + 16, content);
    put32(header + 20, raw);
    for (std::uint32_t d = 0; d < descriptors; ++d) {
        put32(raw + 20 * d, section + lookup);
        put32(raw + 20 * d + 12, section + dll_name);
        put32(raw + 20 * d + 16, section + lookup);
    }
    std::memcpy(b.data() + raw + dll_name, "scripts.dll", 11);
    for (std::uint32_t n = 0; n < names; ++n) {
        put32(raw + lookup + 4 * n, section + hints + 8 * n);
        std::snprintf(b.data() + raw + hints + 8 * n + 2, 6, "f%04u", n % 10000);
    }
    return b;
}

TEST(GuestDll, ImportsAreBoundedBeforeAnythingGrowsWithThem)
{
    // Once 10,000 descriptors sharing 10,000 names asked for 10^8 imports and ended the process.
    standin::guest::PeImage many;
    std::string error;
    EXPECT_FALSE(test::Said(many.Read(Many_Imports(10000, 10000)), error));
    EXPECT_EQ(error, "more than 8192 imports, more than this loader binds");
    EXPECT_FALSE(test::Said(many.Read(Many_Imports(3, 3000)), error));
    EXPECT_EQ(error, "more than 8192 imports, more than this loader binds");
    // As many as a loader binds are read, every one.
    standin::guest::PeImage enough;
    ASSERT_TRUE(test::Said(enough.Read(Many_Imports(2, 4096)), error)) << error;
    EXPECT_EQ(enough.Imports().size(), 8192u);
    EXPECT_EQ(enough.Imports().back().Name, "f4095");
}

TEST(GuestMemory, ARequestNoHeapCanMeetIsNullNeverAnotherBlock)
{
    // operator new(0xFFFFFFFE) once rounded its size to 0 and returned the next block's address.
    GuestCpu cpu;
    standin::GuestMemory memory(cpu);
    ASSERT_TRUE(memory.Start());
    const std::uint32_t first = memory.New_Block(16, false);
    ASSERT_NE(first, 0u);
    for (std::uint32_t huge : {0xFFFFFFFEu, 0xFFFFFFF1u, 0x80000000u}) {
        EXPECT_EQ(memory.New_Block(huge, false), 0u) << std::hex << huge;
        EXPECT_EQ(memory.New_Block(huge, true), 0u) << std::hex << huge;
    }
    const std::uint32_t second = memory.New_Block(16, false);
    EXPECT_NE(second, 0u);
    EXPECT_NE(second, first);
    memory.Delete_Block(first);
    memory.Delete_Block(second);
    // A block it never gave is named as addresses are, in hex (it was once in decimal).
    memory.Delete_Block(0x4000a010);
    EXPECT_EQ(cpu.Error(), "the DLL freed memory the host never gave it (0x4000a010)");
}

TEST(GuestMemory, TheHostsAreaFullFailsTheCallItWasPreparedForNeverHandsOutNull)
{
    // Once the area filled as the host prepared a call (a handle, a text), the stop was lost
    // when the call began, and the DLL was handed address 0 for good.
    GuestCpu cpu;
    standin::GuestMemory memory(cpu);
    ASSERT_TRUE(memory.Start());
    ASSERT_TRUE(cpu.Map(0x60000000, 0x1000, nullptr, true));
    ASSERT_TRUE(cpu.Write(0x60000000, "\xB8\x01\x00\x00\x00\xC3", 6));  // mov eax, 1; ret
    int blocks = 0;
    for (std::uint32_t size : {1u << 20, 4096u, 16u}) {
        while (memory.Host_Alloc(size) != 0) {
            ASSERT_LT(++blocks, 2000);
        }
    }
    EXPECT_EQ(memory.Host_Alloc(0xFFFFFFF8u), 0u) << "a size that wraps is no room";
    EXPECT_EQ(memory.Text("Heavy_Tank"), 0u);
    std::uint32_t result = 0;
    EXPECT_FALSE(cpu.Call(0x60000000, 0, {}, result));
    EXPECT_EQ(cpu.Error(), "the host's memory for the DLL is full");
    EXPECT_EQ(result, 0u) << "the call was never run";
    ASSERT_TRUE(cpu.Call(0x60000000, 0, {}, result)) << cpu.Error();
}

TEST(GuestHandles, AnObjectTheHostDestroyedIsNeverReadThroughItsHandleAgain)
{
    // A destroyed object's handle once led the bridge to its freed record, read and written.
    GuestCpu cpu;
    standin::GuestMemory memory(cpu);
    ASSERT_TRUE(memory.Start());
    standin::GuestHandles handles(cpu, memory);
    standin::Load_Level(30);
    ScriptableGameObj* tank = standin::Create_Vehicle("a", "Heavy_Tank", 0, test::Rolled(0));
    const std::uint32_t handle = handles.Handle_Of(tank);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(handles.Object_Of(handle), tank);
    standin::Destroy_Object(tank);
    EXPECT_EQ(handles.Object_Of(handle), nullptr);
    EXPECT_EQ(cpu.Error(), "the DLL passed an object the host has destroyed (" + standin::guest::Hex(handle) + ")");
    // Another object is its own, whatever its record held before.
    ScriptableGameObj* buggy = standin::Create_Vehicle("b", "Light_Buggy", 0, test::Rolled(0));
    const std::uint32_t other = handles.Handle_Of(buggy);
    EXPECT_EQ(handles.Object_Of(other), buggy);
    standin::Shut_Down_Level();
}

std::string Fault_Said;
void Keep_Fault(const std::string& fault) { Fault_Said = fault; }

TEST(GuestPlugin, AScriptIsTheHostsOwnOnceAndAScriptItNeverMadeIsRefused)
{
    // A factory that handed out one script twice once shared one stand-in between two
    // attachments, which the host then ended twice; a script pointer the host never made got a
    // stand-in of its own, made and kept for every such pointer.
    text::Expected<standin::GuestPlugin*> loaded = standin::Load_Guest_Plugin(Dll_Bytes(), "veltrask.dll");
    ASSERT_TRUE(loaded) << loaded.Error().Text();
    standin::GuestPlugin* plugin = *loaded;
    EXPECT_EQ(plugin->Script_Of(0x40000100), nullptr);
    EXPECT_EQ(plugin->Cpu.Error(), "the DLL passed a script the host never made (0x40000100)");
    standin::On_Guest_Fault(Keep_Fault);
    standin::GuestScript* first = plugin->New_Script(0x40000100, "Veltrask_Script");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(plugin->Script_Of(0x40000100), first);
    EXPECT_EQ(plugin->New_Script(0x40000100, "Veltrask_Script"), nullptr);
    EXPECT_EQ(Fault_Said, "veltrask.dll: the DLL's factory Veltrask_Script handed out the script at 0x40000100 a second time: "
                          "each script the host makes is its own");
    standin::On_Guest_Fault(nullptr);
    delete first;  // the DLL, faulted, is called no more
    standin::Unload_Guest_Plugin(plugin);
}

}  // namespace
