// Every import the stand-in provides to a DLL, one row each: the DLL it names, its decorated
// name, the bytes of arguments its convention pops on return (0 for __cdecl: the caller pops;
// the argument bytes for __thiscall, `this` in ECX), whether it returns a float (in ST0), and
// what it does, on the stand-in host the Linux plug-in meets.
#include <cstring>
#include <string>

#include "Bridge.h"
#include "GuestStandIns.h"
#include "HashTemplate.h"
#include "INIClass.h"
#include "Internal.h"
#include "StringClass.h"
#include "WorldState.h"

namespace standin {
namespace {

using guest::Binding;
using guest::GuestCpu;

using Run = void (*)(GuestPlugin&, GuestCpu&);

// These are the DLL halves of the import keys; Key joins one with a decorated name as
// "scripts.dll!NAME", the form Bind_Imports files each binding under.
constexpr const char* ScriptsDll = "scripts.dll";
constexpr const char* ShadersDll = "shaders.dll";
constexpr const char* MemoryDll = "MemoryManager.dll";
constexpr const char* RuntimeDll = "msvcrt.dll";

// A function row: Bind_Imports copies Pops and Float into the binding and wraps Do so that it runs
// with the plug-in the binding belongs to.
struct FunctionImport
{
    const char* Dll;
    const char* Name;
    // Bytes the callee pops: for __thiscall, the argument bytes after `this`, so Get_Int's three
    // arguments (section, entry, default) give 12.
    unsigned Pops;
    bool Float;
    Run Do;
};

// A variable the DLL imports rather than calls: its binding is the address, in the DLL's memory,
// that At picks out of the plug-in's HostVariables.
struct DataImport
{
    const char* Dll;
    const char* Name;
    std::uint32_t HostVariables::*At;
};

// The command table: five functions of the host's (__cdecl), reached through the table.
struct Command
{
    // The stub's name, given to Add_Stub when the table is built.
    const char* Name;
    Run Do;
};

// Null for handle 0; for a handle never given, or one whose object has been destroyed, Object_Of
// also stops the call under way, so the host function then gets null.
ScriptableGameObj* Obj(GuestPlugin& h, std::uint32_t handle) { return h.Handles.Object_Of(handle); }

// A text argument: null stays null.
const char* Text_Or_Null(GuestCpu& cpu, std::uint32_t at, std::string& keep)
{
    // The text is read even for address 0, and only the returned pointer tells null apart, so a
    // null section or entry reaches INIClass as null rather than as an empty string; `keep` owns
    // the characters and must outlive the pointer.
    keep = cpu.Read_Text(at);
    return at != 0 ? keep.c_str() : nullptr;
}

// Row i is written at table + 4*i by Bind_Imports, and the DLL reaches each command through that
// slot, so a row's position is part of what the DLL expects and rows cannot be reordered.
constexpr Command Commands_Table[] = {
    {"Commands->Get_Preset_Name",
     [](GuestPlugin& h, GuestCpu& cpu) { cpu.Return(h.Memory.Text(Commands->Get_Preset_Name(Obj(h, cpu.Arg(0))))); }},
    {"Commands->Start_Timer",
     [](GuestPlugin& h, GuestCpu& cpu) {
         // A script argument of 0 means no script; any other must be one the host made, or
         // Script_Of stops the call. The third argument carries a float's 32 bits in its stack
         // slot, which Float_Of turns back into the duration.
         Commands->Start_Timer(Obj(h, cpu.Arg(0)), cpu.Arg(1) != 0 ? h.Script_Of(cpu.Arg(1)) : nullptr, Float_Of(cpu.Arg(2)),
                               static_cast<int>(cpu.Arg(3)));
     }},
    {"Commands->Apply_Damage",
     [](GuestPlugin& h, GuestCpu& cpu) {
         // The warhead name is read before anything else; if that read stopped the call, no damage
         // is applied.
         const std::string warhead = cpu.Read_Text(cpu.Arg(2));
         if (cpu.Stopping()) {
             return;
         }
         Commands->Apply_Damage(Obj(h, cpu.Arg(0)), Float_Of(cpu.Arg(1)), cpu.Arg(2) != 0 ? warhead.c_str() : nullptr,
                                Obj(h, cpu.Arg(3)));
     }},
    // A Vector3 (12 bytes) comes back through a hidden pointer, the first argument.
    {"Commands->Get_Position",
     [](GuestPlugin& h, GuestCpu& cpu) {
         // Argument 0 is the caller's result buffer and the object is argument 1; the buffer's
         // address goes back in EAX, as a struct returned through a hidden pointer requires.
         const Vector3 v = Commands->Get_Position(Obj(h, cpu.Arg(1)));
         cpu.Write(cpu.Arg(0), &v, sizeof(v));
         cpu.Return(cpu.Arg(0));
     }},
    {"Commands->Set_Position",
     [](GuestPlugin& h, GuestCpu& cpu) {
         Vector3 v;
         // The position comes by reference, so argument 1 is an address; when it cannot be read,
         // Set_Position is skipped.
         if (cpu.Read(cpu.Arg(1), &v, sizeof(v))) {
             Commands->Set_Position(Obj(h, cpu.Arg(0)), v);
         }
     }},
};

constexpr DataImport Data[] = {
    {ScriptsDll, "?Commands@@3PAUScriptCommands@@A", &HostVariables::CommandsVar},
    {ScriptsDll, "?SmartGameObjList@GameObjManager@@2V?$SList@VSmartGameObj@@@@A", &HostVariables::ListVar},
    {ShadersDll, "?m_EmptyString@StringClass@@2AAPADA", &HostVariables::EmptyStringVar},
    {ShadersDll, "?m_NullChar@StringClass@@2AADA", &HostVariables::NullCharVar},
};

// The body shared by the event handlers a script leaves unhandled; each row's Pops still removes
// that event's arguments.
void Nothing(GuestPlugin&, GuestCpu&) {}

// Each row's Pops must equal what the DLL's call sites expect of that convention, or the DLL's
// stack pointer is off after the call returns.
constexpr FunctionImport Functions[] = {
    // Free functions (__cdecl).
    {ScriptsDll, "?RegisterEvent@@YAXW4EventType@@PAVPlugin@@@Z", 0, false,
     [](GuestPlugin& h, GuestCpu& cpu) { RegisterEvent(static_cast<EventType>(cpu.Arg(0)), h.Plugin_Of(cpu.Arg(1))); }},
    {ScriptsDll, "?UnregisterEvent@@YAXW4EventType@@PAVPlugin@@@Z", 0, false,
     [](GuestPlugin& h, GuestCpu& cpu) { UnregisterEvent(static_cast<EventType>(cpu.Arg(0)), h.Known_Plugin(cpu.Arg(1))); }},
    {ScriptsDll, "?As_VehicleGameObj@@YAPAVVehicleGameObj@@PAVScriptableGameObj@@@Z", 0, false,
     [](GuestPlugin& h, GuestCpu& cpu) { cpu.Return(h.Handles.Handle_Of(As_VehicleGameObj(Obj(h, cpu.Arg(0))))); }},
    {ScriptsDll, "?Get_Vehicle_Mode@@YAIPAVScriptableGameObj@@@Z", 0, false,
     [](GuestPlugin& h, GuestCpu& cpu) { cpu.Return(Get_Vehicle_Mode(Obj(h, cpu.Arg(0)))); }},
    // A Matrix3D (48 bytes) comes back through a hidden pointer, the first argument.
    {ScriptsDll, "?Get_Transform@@YA?AVMatrix3D@@PAVScriptableGameObj@@@Z", 0, false,
     [](GuestPlugin& h, GuestCpu& cpu) {
         // Only the 48 bytes of Row are written into the caller's buffer at argument 0; the object
         // is argument 1.
         const Matrix3D m = Get_Transform(Obj(h, cpu.Arg(1)));
         cpu.Write(cpu.Arg(0), &m.Row[0][0], sizeof(m.Row));
         cpu.Return(cpu.Arg(0));
     }},
    {ScriptsDll, "?Set_Transform@@YAXPAVScriptableGameObj@@ABVMatrix3D@@@Z", 0, false,
     [](GuestPlugin& h, GuestCpu& cpu) {
         // A matrix that cannot be read stops the call, and the transform is then left as it was.
         const Matrix3D m = h.Memory.Read_Matrix(cpu.Arg(1));
         if (!cpu.Stopping()) {
             Set_Transform(Obj(h, cpu.Arg(0)), m);
         }
     }},
    {ScriptsDll, "?Is_Script_Attached@@YA_NPAVScriptableGameObj@@PBD@Z", 0, false,
     [](GuestPlugin& h, GuestCpu& cpu) {
         const std::string name = cpu.Read_Text(cpu.Arg(1));
         // The object is looked up only if the name was read; any stop makes the answer 0.
         cpu.Return(!cpu.Stopping() && Is_Script_Attached(Obj(h, cpu.Arg(0)), name.c_str()) ? 1 : 0);
     }},
    {ScriptsDll, "?Attach_Script_Once@@YAXPAVScriptableGameObj@@PBD1@Z", 0, false,
     [](GuestPlugin& h, GuestCpu& cpu) {
         std::string name, params;
         // Both texts are read before the check, so a failed read of either leaves the object
         // without the script.
         const char* n = Text_Or_Null(cpu, cpu.Arg(1), name);
         const char* p = Text_Or_Null(cpu, cpu.Arg(2), params);
         if (!cpu.Stopping()) {
             Attach_Script_Once(Obj(h, cpu.Arg(0)), n, p);
         }
     }},
    {ScriptsDll, "?The_Game@@YAPAVcGameData@@XZ", 0, false,
     [](GuestPlugin& h, GuestCpu& cpu) {
         // Only the word at GameData is kept up to date: each call writes the elapsed seconds
         // there before handing out its address, and no game gives 0.
         cGameData* game = The_Game();
         const std::uint32_t data = h.Memory.Vars().GameData;
         if (game != nullptr) {
             cpu.Write_U32(data, static_cast<std::uint32_t>(game->Get_Elapsed_Seconds()));
         }
         cpu.Return(game != nullptr ? data : 0);
     }},
    {ScriptsDll, "?Get_Hash_Value@?$HashTemplateKeyClass@I@@SAIABI@Z", 0, false,
     [](GuestPlugin&, GuestCpu& cpu) {
         // The key arrives by reference, so argument 0 is its address; the hash is computed by the
         // host's own template over the key read from there.
         const unsigned int key = cpu.Read_U32(cpu.Arg(0));
         cpu.Return(HashTemplateKeyClass<unsigned int>::Get_Hash_Value(key));
     }},
    // Matrix3D::getRotationY (__thiscall, a float back in ST0): the host's own computation.
    {ScriptsDll, "?getRotationY@Matrix3D@@QBEMXZ", 0, true,
     [](GuestPlugin& h, GuestCpu& cpu) { cpu.Return_Float(h.Memory.Read_Matrix(cpu.This()).getRotationY()); }},

    // INIClass (__thiscall) on a settings reader the host handed over.
    {ScriptsDll, "?Entry_Count@INIClass@@QBEHPBD@Z", 4, false,
     [](GuestPlugin& h, GuestCpu& cpu) {
         std::string s;
         // An unknown reader stops the call, and so does a failed read of the section; either way
         // nothing is returned.
         INIClass* i = h.Handles.Ini_Of(cpu.This());
         const char* section = Text_Or_Null(cpu, cpu.Arg(0), s);
         if (i != nullptr && !cpu.Stopping()) {
             cpu.Return(static_cast<std::uint32_t>(i->Entry_Count(section)));
         }
     }},
    {ScriptsDll, "?Get_Entry@INIClass@@QBEPBDPBDH@Z", 8, false,
     [](GuestPlugin& h, GuestCpu& cpu) {
         std::string s;
         INIClass* i = h.Handles.Ini_Of(cpu.This());
         const char* section = Text_Or_Null(cpu, cpu.Arg(0), s);
         if (i != nullptr && !cpu.Stopping()) {
             // A missing entry gives 0, a null pointer to the DLL; an entry that is found is
             // handed over as an address in the DLL's memory from Memory.Text.
             const char* entry = i->Get_Entry(section, static_cast<int>(cpu.Arg(1)));
             cpu.Return(entry != nullptr ? h.Memory.Text(entry) : 0);
         }
     }},
    {ScriptsDll, "?Get_Int@INIClass@@QBEHPBD0H@Z", 12, false,
     [](GuestPlugin& h, GuestCpu& cpu) {
         std::string s, e;
         INIClass* i = h.Handles.Ini_Of(cpu.This());
         const char* section = Text_Or_Null(cpu, cpu.Arg(0), s);
         const char* entry = Text_Or_Null(cpu, cpu.Arg(1), e);
         if (i != nullptr && !cpu.Stopping()) {
             cpu.Return(static_cast<std::uint32_t>(i->Get_Int(section, entry, static_cast<int>(cpu.Arg(2)))));
         }
     }},
    {ScriptsDll, "?Get_Float@INIClass@@QBEMPBD0M@Z", 12, true,
     [](GuestPlugin& h, GuestCpu& cpu) {
         std::string s, e;
         INIClass* i = h.Handles.Ini_Of(cpu.This());
         const char* section = Text_Or_Null(cpu, cpu.Arg(0), s);
         const char* entry = Text_Or_Null(cpu, cpu.Arg(1), e);
         if (i != nullptr && !cpu.Stopping()) {
             // Float rows return in ST0 through Return_Float, and the default arrives as float
             // bits in argument 2.
             cpu.Return_Float(i->Get_Float(section, entry, Float_Of(cpu.Arg(2))));
         }
     }},
    {ScriptsDll, "?Get_String@INIClass@@QBEHAAVStringClass@@PBD11@Z", 16, false,
     [](GuestPlugin& h, GuestCpu& cpu) {
         std::string s, e, d;
         // Argument 0 is the DLL's StringClass that receives the value, so section, entry and
         // default are arguments 1 to 3; the count Get_String gave is returned.
         INIClass* i = h.Handles.Ini_Of(cpu.This());
         const char* section = Text_Or_Null(cpu, cpu.Arg(1), s);
         const char* entry = Text_Or_Null(cpu, cpu.Arg(2), e);
         const char* fallback = Text_Or_Null(cpu, cpu.Arg(3), d);
         if (i != nullptr && !cpu.Stopping()) {
             StringClass value;
             const int n = i->Get_String(value, section, entry, fallback);
             h.Memory.String_Set(cpu.Arg(0), value.Peek_Buffer());
             cpu.Return(static_cast<std::uint32_t>(n));
         }
     }},

    // StringClass's library functions (__thiscall) on the DLL's strings.
    {ShadersDll, "?Get_String@StringClass@@QAEPADH_N@Z", 8, false,
     [](GuestPlugin& h, GuestCpu& cpu) {
         // The string is grown to the length asked for, then its buffer pointer, the string's
         // first word, is returned; the second argument is popped but not used.
         h.Memory.String_Grow(cpu.This(), cpu.Arg(0));
         cpu.Return(cpu.Read_U32(cpu.This()));
     }},
    {ShadersDll, "?Uninitialised_Grow@StringClass@@QAEXH@Z", 4, false,
     [](GuestPlugin& h, GuestCpu& cpu) { h.Memory.String_Grow(cpu.This(), cpu.Arg(0)); }},
    {ShadersDll, "?Free_String@StringClass@@QAEXXZ", 0, false, [](GuestPlugin& h, GuestCpu& cpu) { h.Memory.String_Free(cpu.This()); }},

    // The memory manager (__cdecl).
    {MemoryDll, "??2@YAPAXI@Z", 0, false, [](GuestPlugin& h, GuestCpu& cpu) { cpu.Return(h.Memory.New_Block(cpu.Arg(0), false)); }},
    {MemoryDll, "??_U@YAPAXI@Z", 0, false, [](GuestPlugin& h, GuestCpu& cpu) { cpu.Return(h.Memory.New_Block(cpu.Arg(0), true)); }},
    {MemoryDll, "??3@YAXPAX@Z", 0, false, [](GuestPlugin& h, GuestCpu& cpu) { h.Memory.Delete_Block(cpu.Arg(0)); }},
    {MemoryDll, "??_V@YAXPAX@Z", 0, false, [](GuestPlugin& h, GuestCpu& cpu) { h.Memory.Delete_Block(cpu.Arg(0)); }},

    // The C runtime (__cdecl), on the DLL's memory.
    {RuntimeDll, "memcpy", 0, false,
     [](GuestPlugin&, GuestCpu& cpu) {
         // The copy runs within the DLL's memory and returns the destination, as memcpy does.
         cpu.Copy(cpu.Arg(0), cpu.Arg(1), cpu.Arg(2));
         cpu.Return(cpu.Arg(0));
     }},
    {RuntimeDll, "memset", 0, false,
     [](GuestPlugin&, GuestCpu& cpu) {
         // The fill value is cut to its low byte, as memset converts it to unsigned char.
         cpu.Fill(cpu.Arg(0), static_cast<std::uint8_t>(cpu.Arg(1)), cpu.Arg(2));
         cpu.Return(cpu.Arg(0));
     }},
    {RuntimeDll, "strlen", 0, false,
     [](GuestPlugin&, GuestCpu& cpu) { cpu.Return(static_cast<std::uint32_t>(cpu.Read_Text(cpu.Arg(0), 0x7FFFFFFF).size())); }},
    {RuntimeDll, "strcmp", 0, false,
     [](GuestPlugin&, GuestCpu& cpu) {
         // std::strcmp promises only a sign, so the result is turned into -1, 0 or 1; -1 goes back
         // as 0xFFFFFFFF, which the DLL reads as a negative int.
         const int c = std::strcmp(cpu.Read_Text(cpu.Arg(0), 0x7FFFFFFF).c_str(), cpu.Read_Text(cpu.Arg(1), 0x7FFFFFFF).c_str());
         cpu.Return(static_cast<std::uint32_t>(c < 0 ? -1 : c > 0 ? 1 : 0));
     }},

    // The script base class (__thiscall) on the DLL's scripts: {vtable, owner, factory, parameters}.
    {ScriptsDll, "??0ScriptImpClass@@QAE@XZ", 0, false,
     [](GuestPlugin&, GuestCpu& cpu) {
         // Owner, factory and parameters (offsets 4, 8 and 12) start at 0; the word at 0, the
         // vtable, is left untouched, and the constructor returns `this`.
         const std::uint32_t zero[3] = {0, 0, 0};
         cpu.Write(cpu.This() + 4, zero, sizeof(zero));
         cpu.Return(cpu.This());
     }},
    {ScriptsDll, "??1ScriptImpClass@@UAE@XZ", 0, false,
     [](GuestPlugin& h, GuestCpu& cpu) {
         // The parameters copy belongs to the script and is freed with it; 0 means none was set.
         const std::uint32_t params = cpu.Read_U32(cpu.This() + 12);
         if (params != 0) {
             h.Memory.Params_Free(params);
         }
     }},
    {ScriptsDll, "?Get_Name@ScriptImpClass@@UAEPBDXZ", 0, false,
     [](GuestPlugin&, GuestCpu& cpu) {
         // The name is the factory's second word, which the factory constructor set to its name
         // pointer; a script with no factory gets null.
         const std::uint32_t factory = cpu.Read_U32(cpu.This() + 8);
         cpu.Return(factory != 0 ? cpu.Read_U32(factory + 4) : 0);
     }},
    {ScriptsDll, "?Attach@ScriptImpClass@@MAEXPAVScriptableGameObj@@@Z", 4, false,
     [](GuestPlugin&, GuestCpu& cpu) { cpu.Write_U32(cpu.This() + 4, cpu.Arg(0)); }},
    {ScriptsDll, "?Detach@ScriptImpClass@@MAEXPAVScriptableGameObj@@@Z", 4, false,
     [](GuestPlugin&, GuestCpu& cpu) { cpu.Write_U32(cpu.This() + 4, 0); }},
    {ScriptsDll, "?Owner@ScriptImpClass@@UAEPAVScriptableGameObj@@XZ", 0, false,
     [](GuestPlugin&, GuestCpu& cpu) { cpu.Return(cpu.Read_U32(cpu.This() + 4)); }},
    {ScriptsDll, "?Get_Owner_Ptr@ScriptImpClass@@UAEPAPAVScriptableGameObj@@XZ", 0, false,
     [](GuestPlugin&, GuestCpu& cpu) { cpu.Return(cpu.This() + 4); }},
    {ScriptsDll, "?Set_Parameters_String@ScriptImpClass@@UAEXPBD@Z", 4, false,
     [](GuestPlugin& h, GuestCpu& cpu) {
         // The previous copy is freed before it is replaced, so setting the parameters again does
         // not leave the earlier copy behind; a null argument leaves the field at 0.
         const std::uint32_t old = cpu.Read_U32(cpu.This() + 12);
         if (old != 0) {
             h.Memory.Params_Free(old);
         }
         std::uint32_t copy = 0;
         if (cpu.Arg(0) != 0) {
             copy = h.Memory.Params_Copy(cpu.Read_Text(cpu.Arg(0), 0x7FFFFFFF));
         }
         cpu.Write_U32(cpu.This() + 12, copy);
     }},
    {ScriptsDll, "?Get_Parameters_String@ScriptImpClass@@UAEXPADI@Z", 8, false,
     [](GuestPlugin&, GuestCpu& cpu) {
         const std::uint32_t buffer = cpu.Arg(0), size = cpu.Arg(1);
         // A null buffer or a size of 0 writes nothing, not even the terminator.
         if (buffer == 0 || size == 0) {
             return;
         }
         const std::uint32_t params = cpu.Read_U32(cpu.This() + 12);
         std::string text = params != 0 ? cpu.Read_Text(params, 0x7FFFFFFF) : "";
         // The text is cut to fit along with its terminator: size 5 and "abcdefg" write "abcd" and
         // a NUL, 5 bytes in all.
         if (text.size() >= size) {
             text.resize(size - 1);
         }
         cpu.Write(buffer, text.c_str(), text.size() + 1);
     }},
    {ScriptsDll, "?Register_Auto_Save_Variables@ScriptImpClass@@UAEXXZ", 0, false,
     [](GuestPlugin&, GuestCpu&) { Host_Note_Auto_Save_Registration(); }},
    {ScriptsDll, "?Destroy_Script@ScriptImpClass@@QAEXXZ", 0, false,
     [](GuestPlugin& h, GuestCpu& cpu) { Host_Destroy_Script(h.Script_Of(cpu.This())); }},
    // The events a script does not handle itself: nothing, its arguments popped.
    {ScriptsDll, "?Created@ScriptImpClass@@UAEXPAVScriptableGameObj@@@Z", 4, false, Nothing},
    {ScriptsDll, "?Destroyed@ScriptImpClass@@UAEXPAVScriptableGameObj@@@Z", 4, false, Nothing},
    {ScriptsDll, "?Killed@ScriptImpClass@@UAEXPAVScriptableGameObj@@0@Z", 8, false, Nothing},
    {ScriptsDll, "?Damaged@ScriptImpClass@@UAEXPAVScriptableGameObj@@0M@Z", 12, false, Nothing},
    {ScriptsDll, "?Custom@ScriptImpClass@@UAEXPAVScriptableGameObj@@HH0@Z", 16, false, Nothing},
    {ScriptsDll, "?Sound_Heard@ScriptImpClass@@UAEXPAVScriptableGameObj@@ABVCombatSound@@@Z", 8, false, Nothing},
    {ScriptsDll, "?Enemy_Seen@ScriptImpClass@@UAEXPAVScriptableGameObj@@0@Z", 8, false, Nothing},
    {ScriptsDll, "?Action_Complete@ScriptImpClass@@UAEXPAVScriptableGameObj@@HW4ActionCompleteReason@@@Z", 12, false, Nothing},
    {ScriptsDll, "?Timer_Expired@ScriptImpClass@@UAEXPAVScriptableGameObj@@H@Z", 8, false, Nothing},
    {ScriptsDll, "?Animation_Complete@ScriptImpClass@@UAEXPAVScriptableGameObj@@PBD@Z", 8, false, Nothing},
    {ScriptsDll, "?Poked@ScriptImpClass@@UAEXPAVScriptableGameObj@@0@Z", 8, false, Nothing},
    {ScriptsDll, "?Entered@ScriptImpClass@@UAEXPAVScriptableGameObj@@0@Z", 8, false, Nothing},
    {ScriptsDll, "?Exited@ScriptImpClass@@UAEXPAVScriptableGameObj@@0@Z", 8, false, Nothing},
    {ScriptsDll, "?Save@ScriptImpClass@@MAEXAAVScriptSaver@@@Z", 4, false, Nothing},
    {ScriptsDll, "?Load@ScriptImpClass@@MAEXAAVScriptLoader@@@Z", 4, false, Nothing},
    {ScriptsDll, "?Save_Data@ScriptImpClass@@UAEXAAVScriptSaver@@@Z", 4, false, Nothing},
    {ScriptsDll, "?Load_Data@ScriptImpClass@@UAEXAAVScriptLoader@@@Z", 4, false, Nothing},

    // Script factories (__thiscall): {vtable, name, description}; each a native factory too,
    // through which the host creates the DLL's scripts.
    {ScriptsDll, "??0ScriptFactory@@QAE@PBD0@Z", 8, false,
     [](GuestPlugin& h, GuestCpu& cpu) {
         // The DLL's own name and description pointers go into its factory object, while
         // Add_Factory receives copies of the texts for the native factory.
         const std::uint32_t self = cpu.This();
         cpu.Write_U32(self + 4, cpu.Arg(0));
         cpu.Write_U32(self + 8, cpu.Arg(1));
         h.Add_Factory(self, cpu.Read_Text(cpu.Arg(0)), cpu.Read_Text(cpu.Arg(1)));
         cpu.Return(self);
     }},
    {ScriptsDll, "??1ScriptFactory@@UAE@XZ", 0, false, [](GuestPlugin& h, GuestCpu& cpu) { h.Remove_Factory(cpu.This()); }},
};

// Gives the "DLL!NAME" form the Imports map is keyed by, such as "msvcrt.dll!strlen".
std::string Key(const char* dll, const char* name) { return std::string(dll) + "!" + name; }

}  // namespace

// Builds the command table and the binding map for one plug-in. Every stub and Run captures
// `plugin` by reference, so the GuestPlugin must outlive the bindings and the stubs.
std::map<std::string, Binding> Bind_Imports(GuestPlugin& plugin)
{
    std::map<std::string, Binding> imports;
    GuestCpu& cpu = plugin.Cpu;
    const HostVariables& vars = plugin.Memory.Vars();

    // Five commands take 20 bytes, one code address each; the table's address goes into the
    // Commands variable, through which the DLL reaches it.
    const std::uint32_t table = plugin.Memory.Host_Alloc(sizeof(Commands_Table) / sizeof(Commands_Table[0]) * 4);
    cpu.Write_U32(vars.CommandsVar, table);
    std::uint32_t slot = table;
    for (const Command& command : Commands_Table) {
        const Run run = command.Do;
        // Each slot holds the address of a stub that runs the row with this plug-in, with Pops 0
        // and no float because the commands are __cdecl.
        cpu.Write_U32(slot, cpu.Add_Stub(command.Name, 0, false, [&plugin, run](GuestCpu& c) { run(plugin, c); }));
        slot += 4;
    }
    for (const DataImport& data : Data) {
        Binding b;
        b.Known = true;
        // A data import binds to an address rather than to code: the variable's place in the DLL's
        // memory.
        b.Data = vars.*data.At;
        imports[Key(data.Dll, data.Name)] = b;
    }
    for (const FunctionImport& function : Functions) {
        Binding b;
        b.Known = true;
        b.Pops = function.Pops;
        b.Float = function.Float;
        const Run run = function.Do;
        // The row's function pointer is copied into the lambda, so the binding does not refer back
        // to the table once it is made.
        b.Run = [&plugin, run](GuestCpu& c) { run(plugin, c); };
        imports[Key(function.Dll, function.Name)] = b;
    }
    return imports;
}

}  // namespace standin
