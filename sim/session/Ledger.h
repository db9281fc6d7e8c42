// The match's ledger: what the simulator knows of each object in play, kept from every
// happening before any observer hears of it.
#pragma once

#include <string>

#include "Game.h"
#include "Pose.h"

namespace sim {

// What the simulator knows of one object it spawned.
struct ObjectInfo
{
    int Id = -1;
    std::string Name;
    std::string Preset;
    bool IsVehicle = true;
    unsigned int Mode = 0;
};

// The ledger's line for one object in play: everything the outputs ask of it now, kept by the
// match itself from every happening before any observer hears of that happening, so that the
// timeline, the stories, the random match and the tests all read one account. It lives from the
// object's spawn until the happenings of its destruction have been told.
struct ObjectRecord
{
    ObjectInfo Info;
    ScriptableGameObj* Object = nullptr;
    Orientation Pose;            // the last one the simulator set
    int Flip = 0;                // the simulator's flips of it so far: the flip it lies in
    bool ReadsFlipped = false;   // the plug-in's flip test reads its transform as flipped
    bool FlipKill = false;       // it carries the flip-kill script,
    int KillScriptFlip = -1;     // ... which came during this flip,
    int Checks = 0;              // ... and has counted this many checks
    bool Turning = false;        // it carries the rotate-upwards script
    int Steps = 0;               // turning steps since the simulator last flipped it
    float Height = 0;            // z after the plug-in's last lift; 0 before any

    bool Carries_Script() const { return FlipKill || Turning; }
};

}  // namespace sim
