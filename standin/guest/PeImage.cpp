/*
 * Parses a 32-bit PE DLL held in memory, checking every header, table and name against the sizes
 * of the file and the image before reading it. Read keeps a copy of the file and fills the header
 * fields, the section list and the import list. Offset_Of and Text_At turn image-relative
 * addresses (RVAs) into offsets in that copy, through the headers and the sections' raw data.
 * Lay_Out, Protections and Export all work from what Read stored, so Read must succeed first.
 * Lay_Out builds the image as memory holds it, Protections turns section flags into page rights,
 * and Export looks up a named export.
 */
#include "PeImage.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace standin::guest {
namespace {

// No bounds check here: each caller first makes sure the bytes lie within the file. memcpy also
// allows unaligned offsets.
std::uint32_t U32(const std::vector<char>& b, std::size_t at)
{
    std::uint32_t v;
    std::memcpy(&v, b.data() + at, sizeof(v));
    return v;
}

std::uint16_t U16(const std::vector<char>& b, std::size_t at)
{
    std::uint16_t v;
    std::memcpy(&v, b.data() + at, sizeof(v));
    return v;
}

// Written as a subtraction after offset <= size, so the test holds even where offset + bytes would
// pass the top of the range.
bool Fits(std::uint64_t offset, std::uint64_t bytes, std::uint64_t size) { return offset <= size && bytes <= size - offset; }

constexpr std::uint16_t MachineI386 = 0x14C;
constexpr std::uint16_t CharacteristicDll = 0x2000;
constexpr std::uint16_t MagicPe32 = 0x10B;
// Caps the image at 64 MiB, which bounds what Lay_Out and Protections allocate, whatever the file
// claims.
constexpr std::uint32_t MaxImage = 64u << 20;
// The most imports this loader binds: far beyond any plug-in (veltrask.dll has about a hundred),
// and few enough that reading them is bounded in time and memory whatever the file claims (its
// descriptors may all point at one long table of names).
constexpr std::size_t MaxImports = 8192;
// The longest name this loader reads (an imported DLL's or function's).
constexpr std::size_t MaxName = 4096;

}  // namespace

text::Status PeImage::Read(const std::vector<char>& bytes)
{
    // Every later offset indexes this copy, which Text_At, Export and Lay_Out keep reading after
    // Read returns.
    Bytes = bytes;
    const std::uint64_t size = Bytes.size();
    const auto fail = [](std::string what) -> text::Status { return text::Failure(std::move(what)); };
    // 64 bytes covers the DOS header, including the PE header's offset at 0x3C.
    if (size < 64 || Bytes[0] != 'M' || Bytes[1] != 'Z') {
        return fail("not a Windows DLL");
    }
    const std::uint32_t pe = U32(Bytes, 0x3C);
    // 24 bytes is the 4-byte signature plus the 20-byte COFF header, so the reads at coff up to
    // coff + 19 stay within the file.
    if (!Fits(pe, 24, size) || std::memcmp(Bytes.data() + pe, "PE\0\0", 4) != 0) {
        return fail("not a Windows DLL (no PE header where its DOS header points)");
    }
    const std::size_t coff = pe + 4;
    const std::uint16_t machine = U16(Bytes, coff);
    const std::uint16_t sections = U16(Bytes, coff + 2);
    const std::uint16_t optional_size = U16(Bytes, coff + 16);
    const std::uint16_t characteristics = U16(Bytes, coff + 18);
    if (machine != MachineI386) {
        return fail("a Windows DLL for another processor than i386");
    }
    if ((characteristics & CharacteristicDll) == 0) {
        return fail("a Windows program, not a DLL");
    }
    const std::size_t opt = coff + 20;
    // 96 bytes is the PE32 optional header up to and including its directory count at 92; the
    // directories follow from 96.
    if (optional_size < 96 || !Fits(opt, optional_size, size) || U16(Bytes, opt) != MagicPe32) {
        return fail("not a 32-bit (PE32) DLL, or its optional header is cut short");
    }
    // Standard PE32 offsets: entry point at 16, image base at 28, section alignment at 32, image
    // size at 56, header size at 60.
    EntryPoint = U32(Bytes, opt + 16);
    PreferredBase = U32(Bytes, opt + 28);
    const std::uint32_t section_align = U32(Bytes, opt + 32);
    SizeOfImage = U32(Bytes, opt + 56);
    SizeOfHeaders = U32(Bytes, opt + 60);
    const std::uint32_t directories = U32(Bytes, opt + 92);
    // The alignment must be a power of two of at least a page. 0x1000 passes, while 0x1800 fails
    // because 0x1800 & 0x17FF is 0x1000.
    if (SizeOfImage == 0 || SizeOfImage > MaxImage || SizeOfHeaders > SizeOfImage || SizeOfHeaders > size ||
        section_align < 0x1000 || (section_align & (section_align - 1)) != 0 || EntryPoint >= SizeOfImage) {
        return fail("damaged: its image size, header size, alignment or entry point make no sense");
    }
    const auto directory = [&](unsigned index, std::uint32_t& at, std::uint32_t& bytes_of) {
        at = bytes_of = 0;
        // A directory counts only if both the count claims it and the optional header holds it:
        // index 5 needs 96 + 48 = 144 bytes.
        if (index < directories && 96u + 8u * (index + 1) <= optional_size) {
            at = U32(Bytes, opt + 96 + 8 * index);
            bytes_of = U32(Bytes, opt + 96 + 8 * index + 4);
        }
    };
    std::uint32_t imports_at = 0, imports_size = 0, unused_at = 0, unused_size = 0;
    // Standard directory indices: 0 exports, 1 imports, 5 base relocations, 9 thread-local
    // storage, 13 delay-loaded imports.
    directory(0, ExportsAt, ExportsSize);
    directory(1, imports_at, imports_size);
    directory(5, RelocationsAt, RelocationsSize);
    // Its end within the image: an address plus size that wraps once read as no relocations.
    if (RelocationsAt != 0 && !Fits(RelocationsAt, RelocationsSize, SizeOfImage)) {
        return fail("damaged: its relocations lie outside the image");
    }
    directory(9, unused_at, unused_size);
    if (unused_at != 0 || unused_size != 0) {
        return fail("a DLL with thread-local storage callbacks, which nothing here would run");
    }
    directory(13, unused_at, unused_size);
    if (unused_at != 0 || unused_size != 0) {
        return fail("a DLL with delay-loaded imports, which this loader does not bind");
    }
    const std::size_t table = opt + optional_size;
    // Each section header is 40 bytes. A count of zero is refused, because the image must then
    // have some section.
    if (!Fits(table, std::uint64_t{sections} * 40, size) || sections == 0) {
        return fail("damaged: its section table is not within the file");
    }
    Sections.clear();
    for (unsigned i = 0; i < sections; ++i) {
        const std::size_t s = table + 40u * i;
        // Header offsets: virtual address at 12, virtual size at 8, raw data offset at 20, raw
        // size at 16, flags at 36.
        Section section{U32(Bytes, s + 12), U32(Bytes, s + 8), U32(Bytes, s + 20), U32(Bytes, s + 16), U32(Bytes, s + 36)};
        // Raw data must lie within the file, and the section must start past the headers and end
        // within the image, measured by the larger of its two sizes.
        if (!Fits(section.RawOffset, section.RawSize, size) || section.Address < SizeOfHeaders ||
            !Fits(section.Address, std::max(section.VirtualSize, section.RawSize), SizeOfImage)) {
            return fail("damaged: a section lies outside the file or the image");
        }
        Sections.push_back(section);
    }
    // Imports: by name alone.
    ImportList.clear();
    if (imports_at != 0) {
        // Descriptors are 20 bytes each. The list ends at the first one whose lookup table, name
        // and slot table are all zero.
        for (std::uint32_t d = imports_at;; d += 20) {
            const std::optional<std::uint32_t> at = Offset_Of(d, 20);
            if (!at) {
                return fail("damaged: its import table lies outside the image");
            }
            // Offsets 0, 12 and 16 hold the lookup table, the DLL's name and the slot table.
            const std::uint32_t lookup = U32(Bytes, *at), name = U32(Bytes, *at + 12), slots = U32(Bytes, *at + 16);
            if (lookup == 0 && name == 0 && slots == 0) {
                break;
            }
            const std::optional<std::string> dll = Text_At(name);
            if (!dll) {
                return fail("damaged: an imported DLL's name lies outside the image");
            }
            for (std::uint32_t k = 0;; ++k) {
                // Names come from the lookup table, or from the slots when there is none. Each
                // slot must also lie within the image, because Load writes an address into it.
                const std::optional<std::uint32_t> entry = Offset_Of((lookup != 0 ? lookup : slots) + 4 * k, 4);
                if (!entry || !Fits(slots + 4u * k, 4, SizeOfImage)) {
                    return fail("damaged: the imports from " + *dll + " run outside the image");
                }
                const std::uint32_t value = U32(Bytes, *entry);
                if (value == 0) {
                    break;
                }
                // The top bit set marks an import by ordinal.
                if ((value & 0x80000000u) != 0) {
                    return fail("imports from " + *dll + " by number, which this loader does not bind");
                }
                if (ImportList.size() == MaxImports) {
                    return fail("more than " + std::to_string(MaxImports) + " imports, more than this loader binds");
                }
                // Each entry points at a 2-byte hint, and the name follows it.
                const std::optional<std::string> import = Text_At(value + 2);
                if (!import) {
                    return fail("damaged: an import's name from " + *dll + " lies outside the image");
                }
                // The slot is kept as an RVA: with slots at 0x3000 and k = 2 it is 0x3008.
                ImportList.push_back(PeImport{*dll, *import, slots + 4 * k});
            }
        }
    }
    return {};
}

std::optional<std::uint32_t> PeImage::Offset_Of(std::uint32_t rva, std::uint32_t bytes) const
{
    // The headers lie in the image as in the file, so an RVA there is also its file offset.
    // Otherwise the range must lie within one section's raw data. For example, RVA 0x2010 in a
    // section at 0x2000 with raw offset 0x600 maps to 0x610. Bytes past the raw data have no file
    // offset.
    if (Fits(rva, bytes, SizeOfHeaders)) {
        return rva;
    }
    for (const Section& s : Sections) {
        if (rva >= s.Address && Fits(rva - s.Address, bytes, s.RawSize)) {
            return s.RawOffset + (rva - s.Address);
        }
    }
    return std::nullopt;
}

std::optional<std::string> PeImage::Text_At(std::uint32_t rva) const
{
    const std::optional<std::uint32_t> at = Offset_Of(rva, 1);
    if (!at) {
        return std::nullopt;
    }
    // Looked for within the longest name alone: not the rest of the file, once copied per name.
    const std::size_t within = std::min(Bytes.size() - *at, MaxName + 1);
    // MaxName + 1 bytes, so a name of exactly MaxName characters still finds its NUL.
    const void* nul = std::memchr(Bytes.data() + *at, '\0', within);
    if (nul == nullptr) {
        return std::nullopt;
    }
    const auto end = static_cast<std::size_t>(static_cast<const char*>(nul) - (Bytes.data() + *at));
    // The name and its NUL must lie within one area, the headers or one section's raw data, not
    // merely somewhere in the file.
    if (!Offset_Of(rva, static_cast<std::uint32_t>(end + 1))) {
        return std::nullopt;
    }
    return std::string(Bytes.data() + *at, end);
}

std::vector<PeProtection> PeImage::Protections() const
{
    constexpr std::uint32_t Execute = 0x20000000u, Write = 0x80000000u;  // IMAGE_SCN_MEM_*
    // The rights of each page, those of every section on it together, then runs of pages alike.
    // Sections may overlap: each adds one to the count of writable (executable) sections from
    // its first page and takes it away after its last, in one pass over sections and pages.
    const std::size_t count = (std::uint64_t{SizeOfImage} + 0xFFFu) >> 12;
    // One extra entry, so a section that ends on the image's last page can subtract at index
    // count.
    std::vector<std::int32_t> writable(count + 1, 0), executable(count + 1, 0);
    for (const Section& s : Sections) {
        // The 64-bit sum cannot wrap, and the end is clipped to the image.
        const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{s.Address} + std::max(s.VirtualSize, s.RawSize), SizeOfImage);
        // The first page rounds down and the last rounds up. A section at 0x1000 of 0x1800 bytes
        // gives first 1 and last 3, so it covers pages 1 and 2. An empty section gives last ==
        // first and is skipped.
        const std::size_t first = s.Address >> 12, last = static_cast<std::size_t>((end + 0xFFFu) >> 12);
        if (last > first) {
            writable[first] += (s.Characteristics & Write) != 0 ? 1 : 0;
            writable[last] -= (s.Characteristics & Write) != 0 ? 1 : 0;
            executable[first] += (s.Characteristics & Execute) != 0 ? 1 : 0;
            executable[last] -= (s.Characteristics & Execute) != 0 ? 1 : 0;
        }
    }
    std::vector<std::uint8_t> rights(count, 0);
    std::int64_t w = 0, x = 0;
    for (std::size_t page = 0; page < count; ++page) {
        w += writable[page];
        x += executable[page];
        // The running sums give each page's rights: 1 for writable, 2 for executable. A page no
        // section covers, such as the headers', stays read-only.
        rights[page] = (w != 0 ? 1 : 0) | (x != 0 ? 2 : 0);
    }
    std::vector<PeProtection> runs;
    // Merges neighbouring pages with equal rights. Rights {0,2,2,1} give three runs: 0x0 for
    // 0x1000 read-only, 0x1000 for 0x2000 executable, 0x3000 for 0x1000 writable.
    for (std::size_t page = 0; page < count;) {
        std::size_t next = page + 1;
        while (next < count && rights[next] == rights[page]) {
            ++next;
        }
        runs.push_back({static_cast<std::uint32_t>(page << 12), static_cast<std::uint32_t>((next - page) << 12),
                        (rights[page] & 1) != 0, (rights[page] & 2) != 0});
        page = next;
    }
    return runs;
}

text::Expected<std::vector<std::uint8_t>> PeImage::Lay_Out(std::uint32_t base) const
{
    // Starts zeroed, so each section's part beyond its raw data reads as zeros.
    std::vector<std::uint8_t> image(SizeOfImage, 0);
    std::memcpy(image.data(), Bytes.data(), SizeOfHeaders);
    for (const Section& s : Sections) {
        // Read has checked that the raw data lies within the file and that the section starts
        // inside the image.
        std::memcpy(image.data() + s.Address, Bytes.data() + s.RawOffset, std::min(s.RawSize, SizeOfImage - s.Address));
    }
    // The difference wraps modulo 2^32, so a base below the preferred one works too. With a
    // preferred base of 0x10000000 and a base of 0x0F000000, the delta is 0xFF000000, and
    // 0x10001234 becomes 0x0F001234.
    const std::uint32_t delta = base - PreferredBase;
    // Base relocations: blocks of a page address and 16-bit entries, kind in the top 4 bits.
    for (std::uint32_t at = RelocationsAt; RelocationsAt != 0 && at < RelocationsAt + RelocationsSize;) {
        if (!Fits(at, 8, SizeOfImage)) {
            return text::Failure("damaged: its relocations lie outside the image");
        }
        std::uint32_t page, block;
        std::memcpy(&page, image.data() + at, 4);
        std::memcpy(&block, image.data() + at + 4, 4);
        // A block under 8 bytes is refused; otherwise at += block would never move past it, and a
        // size of 0 would loop forever.
        if (block < 8 || !Fits(at, block, SizeOfImage)) {
            return text::Failure("damaged: a block of its relocations lies outside the image");
        }
        for (std::uint32_t e = at + 8; e + 2 <= at + block; e += 2) {
            std::uint16_t entry;
            std::memcpy(&entry, image.data() + e, 2);
            // Kind 0 is padding. Kind 3 adds the delta to a full 32-bit address.
            const unsigned kind = entry >> 12;
            // An entry 0x3010 in the block for page 0x2000 is of kind 3 and targets 0x2010.
            const std::uint32_t target = page + (entry & 0xFFFu);
            if (kind == 0) {
                continue;  // padding
            }
            if (kind != 3) {
                return text::Failure("a relocation of kind " + std::to_string(kind) + ", which this loader does not apply");
            }
            if (!Fits(target, 4, SizeOfImage)) {
                return text::Failure("damaged: a relocation writes outside the image");
            }
            std::uint32_t value;
            std::memcpy(&value, image.data() + target, 4);
            value += delta;
            std::memcpy(image.data() + target, &value, 4);
        }
        at += block;
    }
    // Checked only after the loop, so a DLL loaded at its own base needs no relocations.
    if (delta != 0 && RelocationsAt == 0) {
        return text::Failure("a DLL without relocations cannot be loaded anywhere but its own base");
    }
    return image;
}

std::optional<std::uint32_t> PeImage::Export(const std::string& name, std::uint32_t base) const
{
    const std::optional<std::uint32_t> dir = Offset_Of(ExportsAt, 40);
    if (ExportsAt == 0 || !dir) {
        return std::nullopt;
    }
    // Export directory offsets: function count at 20, name count at 24, then the function, name
    // and ordinal tables at 28, 32 and 36.
    const std::uint32_t functions = U32(Bytes, *dir + 20), names = U32(Bytes, *dir + 24);
    const std::uint32_t function_table = U32(Bytes, *dir + 28), name_table = U32(Bytes, *dir + 32),
                        ordinal_table = U32(Bytes, *dir + 36);
    // A linear search by name, capped at 65536 names to bound the time it takes.
    for (std::uint32_t i = 0; i < names && i < 65536; ++i) {
        const std::optional<std::uint32_t> name_at = Offset_Of(name_table + 4 * i, 4);
        const std::optional<std::uint32_t> ordinal_at = Offset_Of(ordinal_table + 2 * i, 2);
        if (!name_at || !ordinal_at) {
            return std::nullopt;
        }
        // A name that cannot be read compares unequal to any name, and the search goes on.
        if (Text_At(U32(Bytes, *name_at)) != name) {
            continue;
        }
        // The ordinal from the ordinal table indexes the function table directly.
        const std::uint16_t ordinal = U16(Bytes, *ordinal_at);
        const std::optional<std::uint32_t> function_at = Offset_Of(function_table + 4u * ordinal, 4);
        if (ordinal >= functions || !function_at) {
            return std::nullopt;
        }
        const std::uint32_t rva = U32(Bytes, *function_at);
        return rva < SizeOfImage ? std::optional<std::uint32_t>(base + rva) : std::nullopt;
    }
    return std::nullopt;
}

}  // namespace standin::guest
