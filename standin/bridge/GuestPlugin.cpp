// A plug-in DLL played by the stand-in host: loaded, started, called and stopped.
#include "GuestPlugin.h"

#include <new>

#include "Bridge.h"
#include "GuestStandIns.h"

namespace standin {
namespace {

// One handler is shared by every GuestPlugin in the process. While it is null, a fault only marks
// the plug-in as faulted.
GuestFaultHandler FaultHandler = nullptr;

}  // namespace

void On_Guest_Fault(GuestFaultHandler fault) { FaultHandler = fault; }

void GuestPlugin::Fault(const std::string& what)
{
    // Faulted is set before the handler runs, so every later Call on this plug-in returns 0
    // without entering the DLL.
    Faulted = true;
    if (FaultHandler != nullptr) {
        FaultHandler(what);
    }
}

GuestPlugin::~GuestPlugin()
{
    // DllMain's clean-up runs only for a DLL whose start-up succeeded and that has not faulted
    // since.
    if (Started && !Faulted) {
        if (const text::Status stopped = Dll.Detach(); !stopped) {
            Fault(Name + ": " + stopped.Error().Message + " in DllMain, its clean-up code as it was unloaded");
        }
    }
    // The Plugin objects made by Plugin_Of belong to this plug-in and are freed after the DLL has
    // detached.
    for (auto& [object, plugin] : Plugins) {
        delete plugin;
    }
    // Blocks the DLL never gave back are its leak: their native blocks stay, so the memory
    // manager's count shows it, as it shows the Linux plug-in's.
}

std::uint32_t GuestPlugin::Call(std::uint32_t address, std::uint32_t self, std::initializer_list<std::uint32_t> args)
{
    if (Faulted) {
        return 0;  // a DLL that faulted is called no more
    }
    Handles.Sync_List();
    std::uint32_t result = 0;
    // If the emulated call fails, the fault message names the import last entered, and the caller
    // gets 0.
    if (!Cpu.Call(address, self, args, result)) {
        Fault(Name + ": " + Cpu.Error() + "; the import it last called: " +
              (Cpu.Current_Import().empty() ? std::string("none") : Cpu.Current_Import()));
        return 0;
    }
    return result;
}

GuestScript* GuestPlugin::New_Script(std::uint32_t script, const char* factory)
{
    // Each guest address maps to exactly one GuestScript. If a factory returns an address already
    // in use, the plug-in faults and no second native object is made.
    if (Scripts.count(script) != 0) {
        Fault(Name + ": the DLL's factory " + factory + " handed out the script at " + guest::Hex(script) +
              " a second time: each script the host makes is its own");
        return nullptr;
    }
    auto* native = new GuestScript(*this, script);
    Scripts[script] = native;
    return native;
}

GuestScript* GuestPlugin::Script_Of(std::uint32_t script)
{
    const auto found = Scripts.find(script);
    if (found == Scripts.end()) {
        // An unknown script stops the emulated processor instead of faulting the plug-in, and the
        // caller gets null.
        Cpu.Stop("the DLL passed a script the host never made (" + guest::Hex(script) + ")");
        return nullptr;
    }
    return found->second;
}

GuestPluginObject* GuestPlugin::Plugin_Of(std::uint32_t object)
{
    // Objects are made on first use, so the same guest address always yields the same native
    // object.
    auto found = Plugins.find(object);
    if (found == Plugins.end()) {
        found = Plugins.emplace(object, new GuestPluginObject(*this, object)).first;
    }
    return found->second;
}

void GuestPlugin::Add_Factory(std::uint32_t self, const std::string& name, const std::string& description)
{
    FactoryNames.push_back(name);
    // The factory keeps pointers into FactoryNames, so its entries must stay in place for as long
    // as the factory lives.
    const char* kept_name = FactoryNames.back().c_str();
    FactoryNames.push_back(description);
    Factories[self] = new GuestFactory(*this, self, kept_name, FactoryNames.back().c_str());
}

void GuestPlugin::Remove_Factory(std::uint32_t self)
{
    const auto found = Factories.find(self);
    if (found != Factories.end()) {
        delete found->second;
        Factories.erase(found);
    }
}

text::Status GuestPlugin::Load(const std::vector<char>& bytes)
{
    // Order matters: host memory is mapped and imports are bound before the image is loaded, so
    // the bind callback can resolve each import.
    if (!Cpu.Ready()) {
        return text::Failure(Cpu.Error());
    }
    if (!Memory.Start()) {
        return text::Failure("no room for the host's memory");
    }
    Imports = Bind_Imports(*this);
    const auto bind = [this](const guest::PeImport& import) {
        const auto found = Imports.find(import.Dll + "!" + import.Name);
        // The lookup key is the DLL name, '!' and the import name. An import with no binding gets
        // an empty Binding.
        return found != Imports.end() ? found->second : guest::Binding{};
    };
    if (text::Status loaded = Dll.Load(bytes, DllBase, bind); !loaded) {
        return loaded;
    }
    if (text::Status attached = Dll.Attach(); !attached) {
        return text::Failure(attached.Error().Message + " in DllMain, its start-up code as it was loaded");
    }
    // Started is set only after DllMain's start-up succeeds. A plug-in deleted after a failed Load
    // is therefore never detached.
    Started = true;
    return {};
}

text::Expected<Plugin*> GuestPlugin::Init()
{
    const std::uint32_t init = Dll.Export("Plugin_Init");
    if (init == 0) {
        return text::Failure("no Plugin_Init");
    }
    // A zero result, including one from a faulted call, becomes a null Plugin.
    const std::uint32_t object = Call(init, 0, {});
    return object != 0 ? static_cast<Plugin*>(Plugin_Of(object)) : nullptr;
}

text::Status Check_Guest_Plugin(const std::vector<char>& bytes)
{
    guest::PeImage image;
    if (text::Status read = image.Read(bytes); !read) {
        return read;
    }
    // The image is only read and laid out at DllBase, and none of its code runs.
    if (text::Expected<std::vector<std::uint8_t>> laid_out = image.Lay_Out(DllBase); !laid_out) {
        return laid_out.Error();
    }
    return {};
}

text::Expected<GuestPlugin*> Load_Guest_Plugin(const std::vector<char>& bytes, const std::string& name)
{
    // Using nothrow turns a failed allocation into a Failure instead of an exception.
    auto* plugin = new (std::nothrow) GuestPlugin(name);
    if (plugin == nullptr) {
        return text::Failure("no memory to run the DLL");
    }
    text::Status loaded = plugin->Load(bytes);
    if (!loaded) {
        delete plugin;
        return loaded.Error();
    }
    return plugin;
}

text::Expected<Plugin*> Guest_Plugin_Init(GuestPlugin* plugin) { return plugin->Init(); }

void Unload_Guest_Plugin(GuestPlugin* plugin) { delete plugin; }

}  // namespace standin
