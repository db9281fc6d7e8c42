// The browser build's plug-in: its code compiled to a WebAssembly module, built into the program
// (the build writes PluginImage.cpp from the module it made).
#pragma once

#include <cstddef>

namespace standin {

extern const char Plugin_Image[];
extern const std::size_t Plugin_Image_Size;

}  // namespace standin
