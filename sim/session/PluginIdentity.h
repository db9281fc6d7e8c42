// Which plug-in a run played: the file, its kind and its version, as every output names it, so
// that a saved report says which binary was tried.
#pragma once

#include <string>

#include "PluginLoader.h"

namespace sim {

struct PluginIdentity
{
    std::string File;     // as it was named
    std::string Kind;     // "DLL for the host's platform", "shared library", "WebAssembly module"
    std::string Version;  // "1.1.0"; empty when the file does not say
};

// Reads the file's kind from its first bytes and its version from what the build put in it: a
// DLL's version resource, or the words the library carries for it ("veltrask-plugin-version
// X.Y.Z").
PluginIdentity Identify_Plugin(const standin::PluginFile& file);

// "libveltrask.so, version 1.1.0, a shared library (build/libveltrask.so)": the file's name, its
// version ("no version in it" when none), its kind, and the path it was named by.
std::string Plugin_Text(const PluginIdentity& plugin);

}  // namespace sim
