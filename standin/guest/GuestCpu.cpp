#include "GuestCpu.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace standin::guest {
namespace {

constexpr std::uint32_t StubBase = 0x70000000u;
constexpr std::uint32_t StubBytes = 16;
constexpr std::uint32_t StubArea = 0x00100000u;                  // 65,536 stubs
constexpr std::uint32_t ReturnTrap = StubBase + StubArea - StubBytes;  // where a call from the host returns
constexpr std::uint32_t FloatSlot = StubBase + StubArea;         // a page of data after the stubs
constexpr std::uint32_t StackBase = 0x7F000000u;
constexpr std::uint32_t StackSize = 0x00100000u;
constexpr std::size_t MaxStubs = StubArea / StubBytes - 1;  // 65,535: the last slot is the return trap


const int Saved[] = {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_ESI,
                     UC_X86_REG_EDI, UC_X86_REG_EBP, UC_X86_REG_ESP, UC_X86_REG_EIP, UC_X86_REG_EFLAGS};
constexpr std::size_t SavedEsp = 7, SavedEip = 8;  // their places above

// How deep calls may nest, the host calling the DLL calling the host calling the DLL...: the
// host's own stack and the emulator's are finite, and a DLL that recurses through the host
// without end would otherwise exhaust them.
constexpr std::size_t MaxNesting = 16;

// The emulator translates anew the code each call begins at, into a cache that grows until it
// is full (1 GiB) and is then emptied, which it does not survive while a call that called the
// host waits on it (some four million round trips in one call from the host). One call from the
// host may make only so many calls back into the DLL: far more than the plug-in makes, far fewer
// than fill the cache.
constexpr std::uint64_t MaxCallsBack = 32768;

// The name of a privileged or halting instruction at `code` (`size` bytes), or null: what the
// host's platform runs a plug-in at refuses with a fault (a privileged-instruction exception),
// and what the emulator, which runs everything with full privilege, would run.
const char* Privileged(const std::uint8_t* code, std::size_t size)
{
    std::size_t n = 0;
    for (; n < size && n < 14; ++n) {  // legacy prefixes
        const std::uint8_t b = code[n];
        if (b != 0xF0 && b != 0xF2 && b != 0xF3 && b != 0x2E && b != 0x36 && b != 0x3E && b != 0x26 &&
            b != 0x64 && b != 0x65 && b != 0x66 && b != 0x67) {
            break;
        }
    }
    if (n >= size) {
        return nullptr;
    }
    switch (code[n]) {
    case 0xF4: return "hlt";
    case 0xFA: return "cli";
    case 0xFB: return "sti";
    case 0xE4: case 0xE5: case 0xEC: case 0xED: return "in";
    case 0xE6: case 0xE7: case 0xEE: case 0xEF: return "out";
    case 0x6C: case 0x6D: return "ins";
    case 0x6E: case 0x6F: return "outs";
    case 0x0F: break;
    default: return nullptr;
    }
    if (n + 1 >= size) {
        return nullptr;
    }
    const std::uint8_t op = code[n + 1];
    const unsigned reg = n + 2 < size ? (code[n + 2] >> 3) & 7u : 0u;
    const bool memory = n + 2 < size && (code[n + 2] >> 6) != 3;
    switch (op) {
    case 0x20: case 0x22: return "mov to or from a control register";
    case 0x21: case 0x23: return "mov to or from a debug register";
    case 0x06: return "clts";
    case 0x08: return "invd";
    case 0x09: return "wbinvd";
    case 0x30: return "wrmsr";
    case 0x32: return "rdmsr";
    case 0x00: return reg == 2 ? "lldt" : reg == 3 ? "ltr" : nullptr;
    case 0x01: {
        static const char* const names[8] = {nullptr, nullptr, "lgdt", "lidt", nullptr, nullptr, "lmsw", "invlpg"};
        return memory ? names[reg] : nullptr;
    }
    default: return nullptr;
    }
}
}  // namespace

std::string Hex(std::uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof(text), "0x%08llx", static_cast<unsigned long long>(value));
    return text;
}

GuestCpu::GuestCpu()
{
    uc_engine* uc = nullptr;
    if (uc_open(UC_ARCH_X86, UC_MODE_32, &uc) != UC_ERR_OK) {
        Fault = "the x86 emulator could not start";
        return;
    }
    Engine = uc;
    std::vector<std::uint8_t> trap(StubArea, 0xF4);  // hlt: never run, the emulation stops first
    if (!Map(StubBase, StubArea, trap.data(), true) || !Map(FloatSlot, 0x1000) || !Map(StackBase - StackSize, StackSize)) {
        uc_close(Engine);
        Engine = nullptr;
        Fault = "the x86 emulator could not map its own memory";
        return;
    }
    StackTop = StackBase - 64;
    // One hook sees every instruction: it counts them against the budget, hands a stub's first
    // to its handler and refuses what the host's platform would.
    uc_hook code_hook;
    uc_hook bad_hook;
    uc_hook_add(Engine, &code_hook, UC_HOOK_CODE, reinterpret_cast<void*>(&GuestCpu::On_Code), this, 1, 0);
    uc_hook_add(Engine, &bad_hook, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(&GuestCpu::On_Invalid), this, 1, 0);
}

GuestCpu::~GuestCpu()
{
    if (Engine != nullptr) {
        uc_close(Engine);
    }
}

bool GuestCpu::Map(std::uint32_t address, std::uint32_t size, const void* data, bool code)
{
    if (!code) {
        if (uc_mem_map(Engine, address, size, UC_PROT_READ | UC_PROT_WRITE) != UC_ERR_OK) {
            return false;
        }
        return data == nullptr || Write(address, data, size);
    }
    // Memory that holds code is the host's own, mapped into the emulator, so that the hook reads
    // each instruction's bytes without a copy.
    CodeArea area{address, size, std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[size]())};
    if (area.Bytes == nullptr || uc_mem_map_ptr(Engine, address, size, UC_PROT_ALL, area.Bytes.get()) != UC_ERR_OK) {
        return false;
    }
    if (data != nullptr) {
        std::memcpy(area.Bytes.get(), data, size);
    }
    Code.push_back(std::move(area));
    return true;
}

void GuestCpu::Stray(const char* what, std::uint32_t address)
{
    if (!Handlers.empty()) {
        Stop(std::string("the DLL handed the host memory it cannot ") + what + ", at " + Hex(address));
    }
}

bool GuestCpu::Protect(std::uint32_t address, std::uint32_t size, bool write, bool execute)
{
    const std::uint32_t perms = UC_PROT_READ | (write ? UC_PROT_WRITE : 0) | (execute ? UC_PROT_EXEC : 0);
    return uc_mem_protect(Engine, address, size, perms) == UC_ERR_OK;
}

bool GuestCpu::Write(std::uint32_t address, const void* data, std::size_t size)
{
    if (size == 0) {
        return true;
    }
    if (address + std::uint64_t{size} > 0x100000000ull || uc_mem_write(Engine, address, data, size) != UC_ERR_OK) {
        Stray("write", address);
        return false;
    }
    // Code the host rewrites runs as now written, not as the emulator translated it before.
    for (const CodeArea& area : Code) {
        if (address < area.At + area.Size && area.At < address + size) {
            uc_ctl_remove_cache(Engine, address, address + size);
            break;
        }
    }
    return true;
}

bool GuestCpu::Read(std::uint32_t address, void* data, std::size_t size)
{
    if (size == 0) {
        return true;
    }
    if (address + std::uint64_t{size} > 0x100000000ull || uc_mem_read(Engine, address, data, size) != UC_ERR_OK) {
        std::memset(data, 0, size);
        Stray("read", address);
        return false;
    }
    return true;
}

std::uint32_t GuestCpu::Read_U32(std::uint32_t address)
{
    std::uint32_t value = 0;
    Read(address, &value, 4);
    return value;
}

std::string GuestCpu::Read_Text(std::uint32_t address, std::size_t limit)
{
    // A page at a time, as far as is mapped: a text that runs into unmapped memory before its
    // end faults as it would on the host's platform.
    std::string text;
    if (address == 0) {
        return text;  // null: the callers say what it means
    }
    char page[4096];
    while (text.size() < limit) {
        const std::uint32_t at = address + static_cast<std::uint32_t>(text.size());
        const std::size_t piece = std::min<std::size_t>(limit - text.size(), sizeof(page) - at % sizeof(page));
        if (uc_mem_read(Engine, at, page, piece) != UC_ERR_OK) {
            // The part of it that is mapped, a byte at a time: the text may end there.
            for (std::size_t i = 0; i < piece; ++i) {
                char c = 0;
                if (!Read(at + static_cast<std::uint32_t>(i), &c, 1) || c == '\0') {
                    return text;
                }
                text += c;
            }
            continue;
        }
        const void* end = std::memchr(page, '\0', piece);
        text.append(page, end != nullptr ? static_cast<const char*>(end) - page : piece);
        if (end != nullptr) {
            break;
        }
    }
    return text;
}

bool GuestCpu::Copy(std::uint32_t to, std::uint32_t from, std::uint32_t size)
{
    char piece[65536];
    for (std::uint32_t done = 0; done < size;) {
        const std::uint32_t n = std::min<std::uint32_t>(size - done, sizeof(piece));
        if (!Read(from + done, piece, n) || !Write(to + done, piece, n)) {
            return false;
        }
        done += n;
    }
    return true;
}

bool GuestCpu::Fill(std::uint32_t to, std::uint8_t value, std::uint32_t size)
{
    char piece[65536];
    std::memset(piece, value, sizeof(piece));
    for (std::uint32_t done = 0; done < size;) {
        const std::uint32_t n = std::min<std::uint32_t>(size - done, sizeof(piece));
        if (!Write(to + done, piece, n)) {
            return false;
        }
        done += n;
    }
    return true;
}

std::uint32_t GuestCpu::Add_Stub(const std::string& name, unsigned pops, bool float_result, Handler handler)
{
    if (Stubs.size() >= MaxStubs) {
        return 0;  // the last slot is the return trap
    }
    const std::uint32_t at = StubBase + static_cast<std::uint32_t>(Stubs.size()) * StubBytes;
    std::uint8_t code[StubBytes];
    std::memset(code, 0xF4, sizeof(code));
    std::size_t n = 0;
    code[n++] = 0x90;  // nop: the handler runs here
    if (float_result) {
        code[n++] = 0xD9;  // fld dword [FloatSlot]
        code[n++] = 0x05;
        std::memcpy(code + n, &FloatSlot, 4);
        n += 4;
    }
    if (pops > 0) {
        code[n++] = 0xC2;  // ret pops
        code[n++] = static_cast<std::uint8_t>(pops & 0xFF);
        code[n++] = static_cast<std::uint8_t>(pops >> 8);
    } else {
        code[n++] = 0xC3;  // ret
    }
    Write(at, code, sizeof(code));
    Stubs.push_back(Stub{name, std::move(handler), float_result});
    return at;
}

void GuestCpu::On_Code(uc_struct* uc, std::uint64_t address, std::uint32_t size, void* self)
{
    auto* cpu = static_cast<GuestCpu*>(self);
    if (++cpu->Executed > cpu->Budget) {
        cpu->Stop("the DLL did not return within " + std::to_string(cpu->Budget) + " instructions (at " + Hex(address) + ")");
        return;
    }
    const std::uint64_t offset = address - StubBase;
    if (offset < StubArea) {
        if (offset % StubBytes == 0 && offset / StubBytes < cpu->Stubs.size()) {
            cpu->Run_Stub(uc, static_cast<std::uint32_t>(address), cpu->Stubs[offset / StubBytes]);
        } else if (offset / StubBytes >= cpu->Stubs.size()) {  // inside a stub's own code runs on
            cpu->Stop("the DLL jumped into the host's import stubs at " + Hex(address) + ", where no import begins");
        }
        return;
    }
    for (const CodeArea& area : cpu->Code) {
        if (address - area.At < area.Size) {
            const std::size_t at = static_cast<std::size_t>(address - area.At);
            if (const char* name = Privileged(area.Bytes.get() + at, std::min<std::size_t>(size, area.Size - at))) {
                cpu->Stop(std::string("the DLL ran a privileged instruction (") + name + ") at " + Hex(address) +
                          ", which the host's platform refuses");
            }
            return;
        }
    }
}

void GuestCpu::Run_Stub(uc_struct* uc, std::uint32_t address, const Stub& stub)
{
    Running = stub.Name;
    FloatResult = 0;
    Handlers.push_back(address);
    stub.Run(*this);
    Handlers.pop_back();
    if (stub.Float) {
        uc_mem_write(uc, FloatSlot, &FloatResult, 4);
    }
}

bool GuestCpu::On_Invalid(uc_struct*, int type, std::uint64_t address, int, std::int64_t, void* self)
{
    auto* cpu = static_cast<GuestCpu*>(self);
    cpu->BadAccess = true;
    if (type == UC_MEM_FETCH_PROT) {
        // The host's data, the heap and the stack hold no code: a jump there is the DLL's fault.
        cpu->Fault = "the DLL ran code in memory that holds no code, at " + Hex(address);
        return false;
    }
    if (type == UC_MEM_WRITE_PROT) {
        // Its code, its constants, its headers: mapped read-only on the host's platform too.
        cpu->Fault = "the DLL wrote to memory it may only read (its code or constants), at " + Hex(address);
        return false;
    }
    const char* what = type == UC_MEM_FETCH_UNMAPPED ? "ran code at" : type == UC_MEM_WRITE_UNMAPPED ? "wrote to" : "read from";
    cpu->Fault = std::string("the DLL ") + what + " unmapped memory at " + Hex(address);
    return false;
}

std::uint32_t GuestCpu::Arg(unsigned index)
{
    std::uint32_t esp = 0;
    uc_reg_read(Engine, UC_X86_REG_ESP, &esp);
    return Read_U32(esp + 4 + 4 * index);
}

std::uint32_t GuestCpu::This() const
{
    std::uint32_t ecx = 0;
    uc_reg_read(Engine, UC_X86_REG_ECX, &ecx);
    return ecx;
}

void GuestCpu::Return(std::uint32_t eax) { uc_reg_write(Engine, UC_X86_REG_EAX, &eax); }

void GuestCpu::Return_Float(float value) { FloatResult = value; }

void GuestCpu::Stop(const std::string& why)
{
    if (!Stopped) {
        Fault = why;
    }
    Stopped = true;
    if (Running_Calls == 0) {
        // Asked between calls (the host preparing one): the next call fails with it, unrun.
        Pending = true;
        return;
    }
    // The call under way goes on at the return trap, where the emulation ends: a stop request
    // alone is lost once a nested call has run to its end inside the same emulation.
    std::uint32_t trap = ReturnTrap;
    uc_reg_write(Engine, UC_X86_REG_EIP, &trap);
    uc_emu_stop(Engine);
}

bool GuestCpu::Call(std::uint32_t address, std::uint32_t self, std::initializer_list<std::uint32_t> args,
                    std::uint32_t& result, std::uint64_t budget)
{
    // A call made while the guest is paused in a handler keeps the paused call's registers, and
    // its instructions count against the outermost call's budget.
    std::uint32_t saved[sizeof(Saved) / sizeof(Saved[0])] = {};
    const bool nested = !Handlers.empty();
    result = 0;
    if (Pending) {
        Pending = false;
        return false;
    }
    if (nested && Handlers.size() >= MaxNesting) {
        Stop("the DLL's calls into the host and back into the DLL nest more than " + std::to_string(MaxNesting) +
             " deep");
        return false;
    }
    if (nested && ++CallsBack > MaxCallsBack) {
        Stop("the host called back into the DLL more than " + std::to_string(MaxCallsBack) +
             " times within one call from the host");
        return false;
    }
    if (!nested) {
        CallsBack = 0;
        Executed = 0;
        Budget = budget;
    }
    for (std::size_t i = 0; nested && i < sizeof(Saved) / sizeof(Saved[0]); ++i) {
        uc_reg_read(Engine, Saved[i], &saved[i]);
    }
    std::uint32_t esp = StackTop;
    if (nested) {
        esp = saved[SavedEsp] - 256;
    }
    const std::vector<std::uint32_t> list(args);
    bool ok = true;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        esp -= 4;
        ok = ok && Write_U32(esp, *it);
    }
    esp -= 4;
    ok = ok && Write_U32(esp, ReturnTrap);
    if (!ok) {
        return false;  // a stack pointer that leads nowhere: the write stopped the call, with its address
    }
    uc_reg_write(Engine, UC_X86_REG_ESP, &esp);
    uc_reg_write(Engine, UC_X86_REG_ECX, &self);
    Stopped = false;
    BadAccess = false;
    ++Running_Calls;
    const uc_err err = uc_emu_start(Engine, address, ReturnTrap, 0, 0);
    --Running_Calls;
    std::uint32_t at = 0;
    uc_reg_read(Engine, UC_X86_REG_EIP, &at);
    if (Stopped) {
        ok = false;
    } else if (err != UC_ERR_OK) {
        if (!BadAccess) {
            Fault = std::string("the DLL stopped on ") + uc_strerror(err);
        }
        Fault += " (instruction at " + Hex(at) + ")";
        ok = false;
    } else if (at != ReturnTrap) {
        Fault = "the DLL stopped at " + Hex(at) + " without returning";
        ok = false;
    }
    uc_reg_read(Engine, UC_X86_REG_EAX, &result);
    if (!nested) {
        return ok;
    }
    // The paused call resumes from its registers, at the instruction after the stub's first:
    // its handler, which made this call, has run. When this call failed, the paused one ends
    // with this call's fault.
    saved[SavedEip] = Handlers.back() + 1;
    for (std::size_t i = 0; i < sizeof(Saved) / sizeof(Saved[0]); ++i) {
        uc_reg_write(Engine, Saved[i], &saved[i]);
    }
    if (!ok) {
        Stop(Fault);
    }
    return ok;
}

}  // namespace standin::guest
