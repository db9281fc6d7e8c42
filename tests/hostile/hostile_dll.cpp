// DLLs for the host's platform that misbehave, one way each (chosen by HOSTILE_KIND when built
// with the project's own win32 toolchain), for the tests of the bridge that runs them: each
// must end with a message naming the fault, never crash the simulator or play on.
#include <cstring>

#include "GameObjects.h"
#include "Plugin.h"
#include "Scripts.h"

#if defined(_WIN32)
#  define PLUGIN_EXPORT __declspec(dllexport)
#else
#  define PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

#define HOSTILE_WILD_MEMCPY 1  // hands memcpy an address where nothing is mapped
#define HOSTILE_PRIVILEGED 2   // runs an instruction only the system may
#define HOSTILE_RECURSION 3    // a script whose creation attaches it again, through the host, without end
#define HOSTILE_STAYS 4        // never unsubscribes, so it is still subscribed once unloaded
#define HOSTILE_SAME_SCRIPT 5  // a factory that hands out one script object for every attachment
#define HOSTILE_DEAD_OBJECT 6  // keeps an object's pointer and uses it after the host destroyed it

namespace {

#if HOSTILE_KIND == HOSTILE_WILD_MEMCPY
volatile unsigned Wild = 0x00001000;  // unmapped in the emulated processor, as on the host's platform
volatile unsigned Count = 16;
#endif

#if HOSTILE_KIND == HOSTILE_RECURSION || HOSTILE_KIND == HOSTILE_SAME_SCRIPT
class Again : public ScriptImpClass
{
public:
    void Created(ScriptableGameObj* obj) override
    {
#  if HOSTILE_KIND == HOSTILE_RECURSION
        Destroy_Script();
        Attach_Script_Once(obj, "Hostile_Again", "");
#  else
        (void)obj;
#  endif
    }
};

#  if HOSTILE_KIND == HOSTILE_SAME_SCRIPT
Again Shared;
#  endif

class AgainFactory : public ScriptFactory
{
public:
    AgainFactory() : ScriptFactory("Hostile_Again", "") {}
#  if HOSTILE_KIND == HOSTILE_SAME_SCRIPT
    ScriptImpClass* Create() override { return &Shared; }
#  else
    ScriptImpClass* Create() override { return new Again(); }
#  endif
};

AgainFactory Factory;
#endif

class Hostile : public Plugin
{
public:
    Hostile()
    {
        RegisterEvent(EVENT_GLOBAL_SETTINGS, this);
        RegisterEvent(EVENT_LEVEL_LOADED, this);
        RegisterEvent(EVENT_TICK, this);
    }
    ~Hostile() override
    {
#if HOSTILE_KIND != HOSTILE_STAYS
        UnregisterEvent(EVENT_GLOBAL_SETTINGS, this);
        UnregisterEvent(EVENT_LEVEL_LOADED, this);
        UnregisterEvent(EVENT_TICK, this);
#endif
    }
    void Load_Global_Settings(INIClass*) override
    {
#if HOSTILE_KIND == HOSTILE_WILD_MEMCPY
        char copy[16];
        std::memcpy(copy, reinterpret_cast<const void*>(static_cast<unsigned long>(Wild)), Count);
        Sink = copy[0];
#elif HOSTILE_KIND == HOSTILE_PRIVILEGED
        __asm__ volatile("cli");
#endif
    }
    void Tick() override
    {
#if HOSTILE_KIND == HOSTILE_RECURSION || HOSTILE_KIND == HOSTILE_SAME_SCRIPT
        for (SLNode<SmartGameObj>* n = GameObjManager::SmartGameObjList.HeadNode; n != nullptr; n = n->NextNode) {
            Attach_Script_Once(n->Object, "Hostile_Again", "");
        }
#elif HOSTILE_KIND == HOSTILE_DEAD_OBJECT
        // The first object it ever saw, asked after every tick, long after the host destroyed it.
        if (Kept == nullptr && GameObjManager::SmartGameObjList.HeadNode != nullptr) {
            Kept = GameObjManager::SmartGameObjList.HeadNode->Object;
        }
        if (Kept != nullptr) {
            Sink = Commands->Get_Preset_Name(Kept)[0];
        }
#endif
    }

    volatile char Sink = 0;
#if HOSTILE_KIND == HOSTILE_DEAD_OBJECT
    SmartGameObj* Kept = nullptr;
#endif
};

Hostile ThePlugin;

}  // namespace

extern "C" PLUGIN_EXPORT Plugin* Plugin_Init() { return &ThePlugin; }
