/*
 * Loads a 32-bit Windows DLL into the emulated processor and runs its entry point. Load has the PE
 * image read and laid out at the given base, maps it as code, and then binds each import through
 * the caller's binder. A function import gets a stub address and a data import gets the variable's
 * address, written into the import's slot. Load then narrows each run of pages to its sections'
 * rights. Export and Main use At, which Load sets once the image is mapped, so they must come
 * after it.
 */
#include "GuestDll.h"

namespace standin::guest {

bool Is_Data_Import(const std::string& name)
{
    // MSVC decorations: "?name@@3..." is a global variable, "?name@Class@@2..." a static member.
    const std::size_t at = name.find("@@");
    // Example: "?count@@3HA" has "@@" at 6 and '3' at 8, so it is data, while
    // "?Run@Plugin@@QAEXXZ" has 'Q' there and is a function. The bound check makes "?x@@" count as
    // a function.
    return !name.empty() && name[0] == '?' && at != std::string::npos && at + 2 < name.size() &&
           (name[at + 2] == '2' || name[at + 2] == '3');
}

text::Status GuestDll::Load(const std::vector<char>& bytes, std::uint32_t base, const Binder& bind)
{
    if (!Cpu.Ready()) {
        return text::Failure(Cpu.Error());
    }
    if (text::Status read = Image.Read(bytes); !read) {
        return read;
    }
    text::Expected<std::vector<std::uint8_t>> laid_out = Image.Lay_Out(base);
    if (!laid_out) {
        return laid_out.Error();
    }
    std::vector<std::uint8_t>& image = *laid_out;
    // Rounds up to whole pages for the mapping, for example 0x1234 to 0x2000. The resize pads the
    // laid-out image with zeros to match.
    const std::uint32_t size = (Image.Size() + 0xFFFu) & ~0xFFFu;
    image.resize(size, 0);
    if (!Cpu.Map(base, size, image.data(), true)) {
        return text::Failure("no room for the DLL's " + std::to_string(size) + " bytes at its base");
    }
    At = base;
    for (const PeImport& import : Image.Imports()) {
        const Binding binding = bind(import);
        std::uint32_t value = 0;
        if (Is_Data_Import(import.Name)) {
            // A variable needs a real address from the binder: its slot holds that address itself,
            // with no stub in between.
            if (!binding.Known || binding.Data == 0) {
                return text::Failure("imports the variable " + import.Name + " from " + import.Dll + ", which the stand-in host does not provide");
            }
            value = binding.Data;
        } else if (binding.Known) {
            value = Cpu.Add_Stub(import.Name, binding.Pops, binding.Float, binding.Run);
        } else {
            const std::string what = "the DLL called " + import.Name + " from " + import.Dll +
                                     ", which the stand-in host does not provide";
            // An import the host lacks still gets a stub, so loading succeeds, and only a call to
            // it fails, with this message.
            value = Cpu.Add_Stub(import.Name, 0, false, [what](GuestCpu& cpu) { cpu.Stop(what); });
        }
        // Add_Stub gives 0 once the stub area is full.
        if (value == 0) {
            return text::Failure("imports more functions than the stand-in host has stubs for");
        }
        // The slot is relative to the image. The DLL's code reaches the import by reading the
        // address stored here.
        Cpu.Write_U32(base + import.Slot, value);
    }
    // Then each section as the host's platform maps it: code that runs and is never written,
    // constants (the import slots among them) only read, data written and never run.
    for (const PeProtection& p : Image.Protections()) {
        if (!Cpu.Protect(base + p.Address, p.Size, p.Write, p.Execute)) {
            return text::Failure("cannot map its sections as they ask");
        }
    }
    return {};
}

std::uint32_t GuestDll::Export(const std::string& name) const { return Image.Export(name, At).value_or(0); }

text::Status GuestDll::Main(std::uint32_t reason)
{
    const std::uint32_t entry = Image.Entry(At);
    // With no entry point there is nothing to run, and loading counts as done.
    if (entry == 0) {
        return {};
    }
    std::uint32_t result = 0;
    // DllMain's arguments are the module handle (here the base), the reason and a null reserved
    // pointer. ECX is 0 because it is not __thiscall.
    if (!Cpu.Call(entry, 0, {At, reason, 0}, result)) {
        return text::Failure(Cpu.Error());
    }
    // Reason 1 is DLL_PROCESS_ATTACH, the only reason whose result can refuse the load.
    if (reason == 1 && result == 0) {
        return text::Failure("its DllMain refused to start (returned FALSE)");
    }
    return {};
}

}  // namespace standin::guest
