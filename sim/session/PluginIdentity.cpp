/*
 * Names a plug-in file for the reports. Identify_Plugin reads the file once and picks its kind
 * from the leading bytes or the loader's own DLL test. It looks for a version first in a DLL's
 * version resource, then, for any kind, in the marker text. Plugin_Text turns the result into one
 * line. A file that cannot be read still gets an identity, with a generic kind and no version.
 */
#include "PluginIdentity.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "Text.h"

namespace sim {

namespace {

// Reads four bytes as a little-endian word: the byte at at[3] ends up most significant, so the
// bytes 01 00 02 00 give 0x00020001.
std::uint32_t Little_Endian(const char* at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = value << 8 | static_cast<unsigned char>(at[i]);
    }
    return value;
}

// A DLL's file version, from the fixed part of its version resource: the signature 0xFEEF04BD,
// the structure's version, then major.minor and patch.build as two words each.
std::string Resource_Version(const std::vector<char>& bytes)
{
    const char signature[] = {'\xbd', '\x04', '\xef', '\xfe'};
    auto at = bytes.begin();
    while ((at = std::search(at, bytes.end(), signature, signature + 4)) != bytes.end()) {
        const std::size_t offset = static_cast<std::size_t>(at - bytes.begin());
        // A signature closer than 16 bytes to the end cannot hold both version words, so the
        // search goes on past it.
        if (offset + 16 <= bytes.size()) {
            const std::uint32_t high = Little_Endian(&bytes[offset + 8]);
            const std::uint32_t low = Little_Endian(&bytes[offset + 12]);
            // The build number (low & 0xffff) is dropped: high 0x00010001 and low 0x00000007 give
            // "1.1.0".
            return fmt::format("{}.{}.{}", high >> 16, high & 0xffff, low >> 16);
        }
        ++at;
    }
    return "";
}

// The words the library carries: "veltrask-plugin-version " and the version's digits and dots.
std::string Marked_Version(const std::vector<char>& bytes)
{
    static const std::string mark = "veltrask-plugin-version ";
    // Only the first mark counts; with none, or with a non-digit right after it, the version comes
    // back empty.
    const auto at = std::search(bytes.begin(), bytes.end(), mark.begin(), mark.end());
    if (at == bytes.end()) {
        return "";
    }
    std::string version;
    for (auto c = at + static_cast<std::ptrdiff_t>(mark.size()); c != bytes.end() && version.size() < 32; ++c) {
        if ((*c < '0' || *c > '9') && *c != '.') {
            break;
        }
        version += *c;
    }
    return version;
}

}  // namespace

PluginIdentity Identify_Plugin(const standin::PluginFile& file)
{
    PluginIdentity plugin;
    plugin.File = file.Name();
    const text::Expected<std::vector<char>> content = file.Read_Content();
    if (!content) {
        plugin.Kind = "plug-in library";
        return plugin;
    }
    const std::vector<char>& bytes = *content;
    const auto starts = [&](const char* magic, std::size_t size) {
        return bytes.size() >= size && std::memcmp(bytes.data(), magic, size) == 0;
    };
    if (file.Is_Windows_Dll() || starts("MZ", 2)) {
        plugin.Kind = "DLL for the host's platform";
        plugin.Version = Resource_Version(bytes);
    } else if (starts("\0asm", 4)) {
        plugin.Kind = "WebAssembly module";
    } else {
        plugin.Kind = "shared library";
    }
    // Neither branch above sets Version for a WebAssembly module or another library, so those rely
    // on the marker alone.
    if (plugin.Version.empty()) {
        plugin.Version = Marked_Version(bytes);
    }
    return plugin;
}

std::string Plugin_Text(const PluginIdentity& plugin)
{
    const std::string name = File_Name(plugin.File);
    return fmt::format("{}, {}, a {}{}", Printable(name),
                       plugin.Version.empty() ? std::string("no version in it") : "version " + plugin.Version, plugin.Kind,
                       name == plugin.File ? std::string() : " (" + Printable(plugin.File) + ")");
}

}  // namespace sim
