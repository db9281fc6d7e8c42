// The start-up a browser build of the plug-in needs, as the C runtime would give a shared library
// that can be unloaded: the static objects' destructors, registered as they are constructed, run
// last constructed first when the library is unloaded. The loader runs the constructors as it
// lays the library out, and calls Library_Detach before it lets the library go. Built only into
// the plug-in's WebAssembly module, where nothing else would ever run them.

namespace {

typedef void (*Destructor)(void*);

// The library has a handful of static objects; room for many more, and a refusal past that,
// which the C runtime's own registration also allows.
const int MaxExitFunctions = 64;
Destructor Exit_Functions[MaxExitFunctions];
void* Exit_Objects[MaxExitFunctions];
int Exit_Count = 0;

}  // namespace

// The library's own, not the program's: the compiler registers each static object's destructor
// here, and the definition inside the module is the one its code links to.
extern "C" __attribute__((visibility("hidden"))) int __cxa_atexit(Destructor function, void* object, void* /*library*/)
{
    if (function == nullptr || Exit_Count == MaxExitFunctions) {
        return -1;
    }
    Exit_Functions[Exit_Count] = function;
    Exit_Objects[Exit_Count] = object;
    ++Exit_Count;
    return 0;
}

extern "C" __attribute__((visibility("default"))) void Library_Detach()
{
    while (Exit_Count > 0) {
        --Exit_Count;
        Exit_Functions[Exit_Count](Exit_Objects[Exit_Count]);
    }
}
