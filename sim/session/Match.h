// A match: the plug-in loaded into the stand-in host, objects spawned and moved by the
// simulator, and everything that happens told to observers in match time.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "Contract.h"
#include "Happening.h"
#include "Host.h"
#include "InForce.h"
#include "PluginLoader.h"
#include "Pose.h"
#include "Progress.h"

namespace sim {

// The host's transform for a pose at a position.
Matrix3D Transform_Of(const Orientation& pose, const double position[3]);
// Whether the plug-in reads a transform as flipped (the contract's rule, on its rotation about Y).
bool Reads_Flipped(const Matrix3D& transform);
// Whether a script name is the flip-kill script's (the other is the rotate-upwards one).
bool Is_Flip_Kill(const char* script);

class Match
{
public:
    explicit Match(int rate);
    ~Match();

    void Observe(Observer* observer) { Observers.push_back(observer); }

    text::Status Load_Plugin(const standin::PluginFile& file);
    // Hands the plug-in settings, as a server does at start and on a reload.
    void Apply_Settings(INIClass& ini, const std::string& path, bool reload);
    void Level_Load();

    // Objects by the simulator's name: an action on one that is gone does nothing and returns
    // false.
    ScriptableGameObj* Spawn(const Spawn& spawn);
    bool Set_Pose(const std::string& name, const Orientation& pose);
    bool Upright(const std::string& name);
    bool Destroy(const std::string& name);
    bool Make_Invulnerable(const std::string& name);
    // Tells the observers that the action `what` on the object `name` was not done: it had gone.
    void Tell_Skipped(Happened what, const std::string& name);

    // One tick of the game; everything the journal saw goes to the observers.
    void Tick();
    // Unloads the plug-in and tells the observers the match is over. Fails when the plug-in,
    // unloaded, left itself subscribed or a factory registered ("unloaded still subscribed to
    // tick"): the next match would run beside it.
    text::Status Finish();

    // The one tick loop of every match: `act(false)` before each of `ticks` ticks (what is due
    // then happens after the tick before it, so the plug-in sees it from this tick on), then
    // `act(true)` once after the last. The progress bar follows.
    template <class Act> void Run(std::int64_t ticks, Progress& progress, Act&& act)
    {
        for (std::int64_t k = 0; k < ticks; ++k) {
            act(false);
            Tick();
            progress.Update(static_cast<double>(k) / static_cast<double>(ticks), Now());
        }
        act(true);
        progress.Done(Now());
    }

    // Game time since the match began. An action due at T happens when Now() reaches T, after
    // that tick: the plug-in sees it from the next one.
    double Now() const { return static_cast<double>(TickCount) / Rate; }
    std::int64_t Ticks() const { return TickCount; }
    // The match ticks at which the plug-in began a walk of the host's object list: its scans,
    // as the host sees them (a scan of an empty list shows none).
    const std::vector<std::int64_t>& Walk_Ticks() const { return WalkTicks; }
    // The ledger's line for a live object, by id; null for none.
    const ObjectRecord* Record_Of(int id) const;
    int Tick_Rate() const { return Rate; }
    // What the plug-in holds after the settings handed so far.
    const InForce& In_Force() const { return Held; }

private:
    void Tell(Happened what, ObjectRecord* record, const std::string* settings = nullptr, const INIClass* ini = nullptr);
    // Counts a happening into the object's line of the ledger.
    static void Enter(ObjectRecord& record, const Happening& h);
    void Drain_Journal();
    bool Turn(const std::string& name, const Orientation* pose, Happened what);

    int Rate;
    bool Fresh = false;  // the world this match plays in is new, nothing of an earlier one in it
    std::string PluginName;  // the file loaded, as named
    std::int64_t TickCount = 0;
    std::int64_t LevelStartTick = 0;  // match tick at which the current level began
    std::vector<std::int64_t> WalkTicks;
    InForce Held;
    standin::LoadedPlugin Plugin;
    std::vector<Observer*> Observers;
    ObjectRecord* Named(const std::string& name);

    std::unordered_map<int, ObjectRecord> ById;    // the ledger: live objects (lines stay put)
    std::unordered_map<std::string, int> ByName;   // live objects
};

}  // namespace sim
