// Loading the plug-in in the browser build, where there is no dynamic loader for the host's
// libraries nor any plug-in file to choose: the plug-in's own code, compiled to a WebAssembly
// module, is built into the program, and each load lays out a fresh copy of it beside the
// stand-in host (its static objects constructed, so it subscribes and registers its factories as
// a freshly loaded library does). An unload runs their destructors, last constructed first, and
// lets the copy go, so that every match starts from a library just loaded, as natively.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "GuestPlugin.h"
#include "Host.h"
#include "PluginImage.h"
#include "PluginLoader.h"
#include "WorldState.h"

namespace standin {
namespace {

}  // namespace
}  // namespace standin

// The program's side of the loader, in web/runtime/LinkedPlugin.js: Lay_Out_Module lays out a
// fresh copy of the module of `size` bytes at `bytes` and calls its Plugin_Init, giving the
// copy's number (above 0) with the plug-in in *plugin, 0 when the module cannot be laid out, -1
// when it has no Plugin_Init; Let_Go_Module runs the copy's static destructors and forgets it.
extern "C" int Lay_Out_Module(const unsigned char* bytes, int size, int* plugin);
extern "C" void Let_Go_Module(int number);

namespace standin {
namespace {


// Why the host cannot take the plug-in `Plugin_Init` handed over, or null when it can.
const char* Refusal_Of(Plugin* instance)
{
    if (instance == nullptr) {
        return "Plugin_Init returned no plug-in";
    }
    const auto& subscribers = W().Subscribers;
    if (std::none_of(subscribers.begin(), subscribers.end(), [&](const auto& s) { return s.second == instance; })) {
        return "Plugin_Init returned a plug-in that subscribed to no event: the host would never call it";
    }
    return nullptr;
}

}  // namespace

PluginFile::~PluginFile() = default;

text::Status PluginFile::Open(const std::string& path)
{
    Path = path;
    WindowsDll = false;
    if (path != Built_In_Plugin) {
        return text::Failure(path + ": this build plays only the plug-in built into it (its code compiled for the browser, " +
                             Built_In_Plugin + "); veltrask.dll and other plug-in files are played by the native veltrask-sim");
    }
    Descriptor = 0;
    return {};
}

std::string PluginFile::Loader_Name() const { return Path; }

text::Expected<std::vector<char>> PluginFile::Read_Content() const
{
    return std::vector<char>(Plugin_Image, Plugin_Image + Plugin_Image_Size);
}

text::Status LoadedPlugin::Load(const PluginFile& file)
{
    Unload();
    if (!file.Is_Open()) {
        return text::Failure(file.Name() + ": not opened");
    }
    int plugin = 0;
    int copy = 0;
    {
        InPlugin running("its start-up code as it was loaded");
        copy = Lay_Out_Module(reinterpret_cast<const unsigned char*>(Plugin_Image), static_cast<int>(Plugin_Image_Size), &plugin);
    }
    if (copy == 0) {
        Shut_Down_Level();
        return text::Failure(file.Name() + ": the plug-in's module could not be laid out");
    }
    // The copy's number stands where a native build keeps the library's handle.
    LibraryHandle = reinterpret_cast<void*>(static_cast<std::intptr_t>(copy));
    if (copy < 0) {
        LibraryHandle = nullptr;
        Shut_Down_Level();
        return text::Failure(file.Name() + ": no Plugin_Init");
    }
    Plugin* instance = reinterpret_cast<Plugin*>(static_cast<std::intptr_t>(plugin));
    if (const char* refused = Refusal_Of(instance)) {
        Unload();
        return text::Failure(file.Name() + ": " + refused);
    }
    Instance = instance;
    return {};
}

text::Status LoadedPlugin::Load_Dll(const PluginFile& file) { return Load(file); }

text::Status LoadedPlugin::Unload()
{
    if (LibraryHandle == nullptr) {
        return {};
    }
    Shut_Down_Level();
    {
        InPlugin running("its clean-up code as it was unloaded");
        Let_Go_Module(static_cast<int>(reinterpret_cast<std::intptr_t>(LibraryHandle)));
    }
    LibraryHandle = nullptr;
    Guest = nullptr;  // no DLL is ever run here
    Instance = nullptr;
    return Left_Behind();
}

}  // namespace standin
