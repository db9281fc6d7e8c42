#include "GuestHandles.h"

#include <string>

#include "WorldState.h"

namespace standin {

std::uint32_t GuestHandles::Handle_Of(ScriptableGameObj* obj)
{
    if (obj == nullptr) {
        return 0;
    }
    const int id = State_Of(obj)->Id;
    const auto found = Handles.find(obj);
    if (found != Handles.end()) {
        // The same address is the same handle, as a pointer is on the host: once its object is
        // gone and the address holds another, the handle means that one.
        Objects[found->second].Id = id;
        return found->second;
    }
    // The object itself (4 bytes the DLL never reads) and its list node {next, object}.
    const std::uint32_t at = Memory.Host_Alloc(12);
    if (at == 0) {
        return 0;
    }
    Cpu.Write_U32(at + 8, at);
    Handles[obj] = at;
    Objects[at] = Known{obj, id};
    return at;
}

ScriptableGameObj* GuestHandles::Object_Of(std::uint32_t handle)
{
    if (handle == 0) {
        return nullptr;
    }
    const auto found = Objects.find(handle);
    if (found == Objects.end()) {
        Cpu.Stop("the DLL passed an object the host never gave it (" + guest::Hex(handle) + ")");
        return nullptr;
    }
    // An object the host has destroyed since (the world no longer holds its id: a script told
    // of its destruction may still use it until then) is never read again, whatever the DLL
    // kept of it: its record waits to be reused.
    const auto live = W().Objects.find(found->second.Id);
    if (live == W().Objects.end() || live->second != State_Of(found->second.Object)) {
        Cpu.Stop("the DLL passed an object the host has destroyed (" + guest::Hex(handle) + ")");
        return nullptr;
    }
    return found->second.Object;
}

std::uint32_t GuestHandles::Ini_Handle(INIClass* ini)
{
    if (ini == nullptr) {
        return 0;
    }
    const auto found = Inis.find(ini);
    if (found != Inis.end()) {
        return found->second;
    }
    const std::uint32_t at = Memory.Host_Alloc(16);
    Inis[ini] = at;
    IniOf[at] = ini;
    return at;
}

INIClass* GuestHandles::Ini_Of(std::uint32_t handle)
{
    const auto found = IniOf.find(handle);
    if (found == IniOf.end()) {
        Cpu.Stop("the DLL read settings the host never handed it");
        return nullptr;
    }
    return found->second;
}

void GuestHandles::Sync_List()
{
    World& w = W();
    const std::uint32_t list = Memory.Vars().ListVar;
    if (list == 0 || w.ListChanges == SeenChanges) {
        return;
    }
    const auto node = [&](SLNode<SmartGameObj>* n) { return n != nullptr ? Handle_Of(n->Object) + 4 : 0u; };
    const SList<SmartGameObj>& objects = GameObjManager::SmartGameObjList;
    if (!w.ListLogged || SeenChanges == ~0ull) {
        // The first time in this world, the whole list; from then on, the nodes whose next
        // changed: the cost of a call stays that of what changed, not of every object.
        for (SLNode<SmartGameObj>* n = objects.HeadNode; n != nullptr; n = n->NextNode) {
            Cpu.Write_U32(Handle_Of(n->Object) + 4, node(n->NextNode));
        }
        w.ListLogged = true;
    } else {
        for (const int id : w.ListLinks) {
            const auto found = w.Objects.find(id);
            if (found != w.Objects.end()) {  // one since destroyed is linked from nowhere
                Cpu.Write_U32(Handle_Of(found->second->Object) + 4, node(found->second->Node.NextNode));
            }
        }
    }
    w.ListLinks.clear();
    SeenChanges = w.ListChanges;
    Cpu.Write_U32(list, node(objects.HeadNode));
    Cpu.Write_U32(list + 4, node(objects.TailNode));
}

}  // namespace standin
