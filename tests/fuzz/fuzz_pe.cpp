// The PE reader, handed any bytes as a plug-in file: it refuses them with a message or reads a
// DLL whose every part lies within the file and the image, in bounded time and memory.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "FuzzTargets.h"
#include "PeImage.h"

namespace {

[[noreturn]] void Broken(const char* what)
{
    std::fprintf(stderr, "fuzz_pe: %s\n", what);
    std::abort();
}

}  // namespace

int Fuzz_Pe(const std::uint8_t* data, std::size_t size)
{
    const std::vector<char> bytes(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
    standin::guest::PeImage image;
    if (!image.Read(bytes)) {
        return 0;
    }
    if (image.Imports().size() > 8192) {
        Broken("more imports read than the loader binds");
    }
    for (const standin::guest::PeImport& import : image.Imports()) {
        if (import.Slot > image.Size() || image.Size() - import.Slot < 4 || import.Name.size() > 4096 ||
            import.Dll.size() > 4096) {
            Broken("an import's slot lies outside the image, or its name is longer than any read");
        }
    }
    // Laid out at a base other than its own, as the simulator lays it out.
    const text::Expected<std::vector<std::uint8_t>> laid = image.Lay_Out(0x20000000);
    if (laid && laid->size() != image.Size()) {
        Broken("an image of another size than the DLL says");
    }
    if (const auto entry = image.Export("Plugin_Init", 0x20000000); entry && (*entry < 0x20000000 || *entry - 0x20000000 >= image.Size())) {
        Broken("an export outside the image");
    }
    // Its pages' rights: runs that cover the image from its start, in whole pages, each once.
    std::uint64_t covered = 0;
    for (const standin::guest::PeProtection& p : image.Protections()) {
        if (p.Address != covered || p.Size == 0 || p.Size % 4096 != 0) {
            Broken("the pages' rights leave a gap, overlap, or split a page");
        }
        covered += p.Size;
    }
    if (covered != (std::uint64_t{image.Size()} + 4095) / 4096 * 4096) {
        Broken("the pages' rights do not cover the image");
    }
    return 0;
}
