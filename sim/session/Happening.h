// What a match tells its observers: each thing that happens, in match time, with the ledger's
// line of the object it concerns.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>

#include "InForce.h"
#include "Journal.h"
#include "Ledger.h"
#include "Pose.h"

class INIClass;

namespace sim {

// What happened: a journal entry (the kind is then the entry's own), or an action of the
// simulator's.
enum class Happened
{
    Journal,
    Settings,
    Spawn,
    Flip,
    Upright,
    Destroy,
    Invulnerable,
    Reload,
    LevelLoad,
    GameOver,
    Skipped,
};

// The name an action has in the outputs: settings, spawn, flip, upright, destroy, invulnerable,
// reload, level-load, game-over, skipped.
const char* Happened_Name(Happened what);

// One thing that happened: a journal entry (what the plug-in did, or the host did for it) or an
// action of the simulator's own.
// Each kind of happening with what it carries, in the order of Happened.
namespace happened {

struct Journal { const standin::JournalEntry* Entry; };
// The file, what it holds, and what the plug-in holds once handed it.
struct Settings { const std::string* File; const INIClass* Ini; const InForce* Held; };
struct Spawn { const Orientation* Pose; };
struct Flip { const Orientation* Pose; };
struct Upright { const Orientation* Pose; };
struct Destroy {};
struct Invulnerable {};
struct Reload { const std::string* File; const INIClass* Ini; const InForce* Held; };
struct LevelLoad {};
struct GameOver {};
// An action on an object that was no longer in the game (`Action`: its name, as in Happened_Name).
struct Skipped { const char* Action; const std::string* Name; };

// Whether a kind sets a pose.
template <class T, class = void> struct SetsPose : std::false_type {};
template <class T> struct SetsPose<T, std::void_t<decltype(T::Pose)>> : std::true_type {};

}  // namespace happened

using HappeningKind = std::variant<happened::Journal, happened::Settings, happened::Spawn, happened::Flip, happened::Upright,
                                   happened::Destroy, happened::Invulnerable, happened::Reload, happened::LevelLoad,
                                   happened::GameOver, happened::Skipped>;

// Happened names the alternatives of HappeningKind in their order: a kind added to one and not
// the other, or out of order, does not compile.
template <Happened What, class Kind>
constexpr bool Is_Kind_Of = std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(What), HappeningKind>, Kind>;
static_assert(std::variant_size_v<HappeningKind> == static_cast<std::size_t>(Happened::Skipped) + 1);
static_assert(Is_Kind_Of<Happened::Journal, happened::Journal> && Is_Kind_Of<Happened::Settings, happened::Settings> &&
              Is_Kind_Of<Happened::Spawn, happened::Spawn> && Is_Kind_Of<Happened::Flip, happened::Flip> &&
              Is_Kind_Of<Happened::Upright, happened::Upright> && Is_Kind_Of<Happened::Destroy, happened::Destroy> &&
              Is_Kind_Of<Happened::Invulnerable, happened::Invulnerable> && Is_Kind_Of<Happened::Reload, happened::Reload> &&
              Is_Kind_Of<Happened::LevelLoad, happened::LevelLoad> && Is_Kind_Of<Happened::GameOver, happened::GameOver> &&
              Is_Kind_Of<Happened::Skipped, happened::Skipped>);

struct Happening
{
    double Time = 0;          // seconds since the match began
    std::int64_t Tick = 0;    // ticks since the match began
    const char* Event = "";   // its name: the journal event's, or the action's (Happened_Name)
    const ObjectInfo* Object = nullptr;          // the object, when there is one
    const ObjectRecord* Record = nullptr;        // ... and its ledger line, this happening counted
    HappeningKind Kind;

    Happened What() const { return static_cast<Happened>(Kind.index()); }
    // The journal entry of a journal event; null for the simulator's own actions.
    const standin::JournalEntry* Entry() const
    {
        const auto* journal = std::get_if<happened::Journal>(&Kind);
        return journal != nullptr ? journal->Entry : nullptr;
    }
    // The pose set by a spawn, flip or upright; null for the other kinds.
    const Orientation* Pose() const
    {
        return std::visit(
            [](const auto& k) -> const Orientation* {
                if constexpr (happened::SetsPose<std::decay_t<decltype(k)>>::value) {
                    return k.Pose;
                } else {
                    return nullptr;
                }
            },
            Kind);
    }
    // The settings file handed over, and what it holds, for settings and reload; null otherwise.
    const std::string* Settings() const
    {
        const auto* given = std::get_if<happened::Settings>(&Kind);
        const auto* reloaded = std::get_if<happened::Reload>(&Kind);
        return given != nullptr ? given->File : reloaded != nullptr ? reloaded->File : nullptr;
    }
    const INIClass* Ini() const
    {
        const auto* given = std::get_if<happened::Settings>(&Kind);
        const auto* reloaded = std::get_if<happened::Reload>(&Kind);
        return given != nullptr ? given->Ini : reloaded != nullptr ? reloaded->Ini : nullptr;
    }
    // For settings and reload, what the plug-in holds once handed them; null otherwise. It is
    // the match's own model, valid while the match lasts.
    const InForce* Held() const
    {
        const auto* given = std::get_if<happened::Settings>(&Kind);
        const auto* reloaded = std::get_if<happened::Reload>(&Kind);
        return given != nullptr ? given->Held : reloaded != nullptr ? reloaded->Held : nullptr;
    }
};

class Observer
{
public:
    virtual ~Observer() = default;
    // Called once the plug-in is loaded, before anything else is handed to it.
    virtual void On_Loaded() {}
    virtual void On(const Happening& happening) = 0;
    // Called once, when the match is over.
    virtual void On_End(double /*time*/) {}
};

}  // namespace sim
