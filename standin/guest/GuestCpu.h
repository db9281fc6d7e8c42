// A 32-bit x86 processor, emulated (Unicorn), with the memory a DLL runs in and the bridge by
// which its calls into the host reach native code: each import is bound to a stub of its own,
// whose first instruction hands over to a native handler and whose next ones return as the
// import's calling convention requires (the callee pops its arguments for __thiscall and
// __stdcall, a float comes back in ST0).
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

struct uc_struct;

namespace standin::guest {

// An address or handle in the DLL's memory as every message writes it: "0x4000a010".
std::string Hex(std::uint64_t value);

class GuestCpu
{
public:
    using Handler = std::function<void(GuestCpu&)>;

    GuestCpu();
    ~GuestCpu();
    GuestCpu(const GuestCpu&) = delete;
    GuestCpu& operator=(const GuestCpu&) = delete;

    // Whether the processor could be made; Error() says why not.
    bool Ready() const { return Engine != nullptr; }
    const std::string& Error() const { return Fault; }

    // Maps `size` bytes at `address` (with `data` in them, when given): readable and writable,
    // and executable only when `code` (the DLL's image and the stubs).
    bool Map(std::uint32_t address, std::uint32_t size, const void* data = nullptr, bool code = false);
    // Narrows what the DLL may do with `size` bytes at `address` (page-aligned, mapped): read
    // always, write and run code as given. The host itself still writes there.
    bool Protect(std::uint32_t address, std::uint32_t size, bool write, bool execute);
    // The one way to the DLL's memory. Inside a handler, an address the DLL handed over that is
    // not mapped (or a range that runs out of what is) stops the call under way with that
    // address, as the host's platform would fault; the handler then acts no further on what it
    // read (Stopping()). False, and nothing read (zeros) or written, either way.
    bool Write(std::uint32_t address, const void* data, std::size_t size);
    bool Read(std::uint32_t address, void* data, std::size_t size);
    bool Write_U32(std::uint32_t address, std::uint32_t value) { return Write(address, &value, 4); }
    std::uint32_t Read_U32(std::uint32_t address);
    // The NUL-terminated text at `address`, at most `limit` bytes.
    std::string Read_Text(std::uint32_t address, std::size_t limit = 4096);
    // Copies `size` bytes within the DLL's memory, or fills them with `value`, a piece at a
    // time: a size the memory cannot hold stops at its end, never allocates it.
    bool Copy(std::uint32_t to, std::uint32_t from, std::uint32_t size);
    bool Fill(std::uint32_t to, std::uint8_t value, std::uint32_t size);
    // Whether the call under way has been stopped (by a handler, or a stray address).
    bool Stopping() const { return Stopped; }

    // A stub for the import `name`: `pops` bytes of arguments popped on return (0 for __cdecl),
    // the result in ST0 when `float_result`. Returns its address; 0 when the stub area is full.
    std::uint32_t Add_Stub(const std::string& name, unsigned pops, bool float_result, Handler handler);

    // Inside a handler: the `index`th 32-bit argument on the stack, ECX, and the results.
    std::uint32_t Arg(unsigned index);
    std::uint32_t This() const;
    void Return(std::uint32_t eax);
    void Return_Float(float value);
    // Ends the emulation from inside a handler with `why`: the call under way fails. Asked
    // between calls (the host preparing one), the next call fails with it, unrun.
    void Stop(const std::string& why);

    // Calls the guest function at `address` (`self` in ECX for __thiscall, 0 otherwise), with
    // `args` pushed right to left, and runs it until it returns, for at most `budget`
    // instructions. False with Error() naming the fault and its address otherwise. A call made
    // from inside a handler runs on the outermost call's budget, everything nested in it
    // counted, and its fault ends the call that made it too.
    bool Call(std::uint32_t address, std::uint32_t self, std::initializer_list<std::uint32_t> args, std::uint32_t& result,
              std::uint64_t budget = 50'000'000);

    // The import whose stub runs now, or the last one, for messages.
    const std::string& Current_Import() const { return Running; }

private:
    struct Stub
    {
        std::string Name;
        Handler Run;
        bool Float;
    };
    // Memory that holds code (the DLL's image, the stubs), kept by the host.
    struct CodeArea
    {
        std::uint32_t At;
        std::uint32_t Size;
        std::unique_ptr<std::uint8_t[]> Bytes;
    };
    static void On_Code(uc_struct* uc, std::uint64_t address, std::uint32_t size, void* self);
    // Inside a handler: stops the call for an address it cannot read or write.
    void Stray(const char* what, std::uint32_t address);
    void Run_Stub(uc_struct* uc, std::uint32_t address, const Stub& stub);
    static bool On_Invalid(uc_struct* uc, int type, std::uint64_t address, int size, std::int64_t value, void* self);

    std::vector<CodeArea> Code;  // freed after the destructor closes the engine that maps it
    uc_struct* Engine = nullptr;
    std::vector<Stub> Stubs;
    std::string Fault;
    std::string Running;
    bool BadAccess = false;
    bool Stopped = false;
    float FloatResult = 0;
    std::vector<std::uint32_t> Handlers;  // the stubs whose handlers run now, innermost last
    std::uint64_t Executed = 0;           // instructions run in the outermost call so far
    std::uint64_t Budget = 0;             // and how many it may run
    std::uint64_t CallsBack = 0;          // calls the outermost call has made back into the DLL
    int Running_Calls = 0;                // emulations under way, nested ones too
    bool Pending = false;                 // a stop asked between calls, for the next one
    std::uint32_t StackTop = 0;
};

}  // namespace standin::guest
