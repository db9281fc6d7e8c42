/*
 * Bounds a run's cost and plays a scripted scenario. Longest_List_Chain counts, per list section,
 * how many listed names fall on each hash across every settings file handed over. Within_Limits
 * weighs that chain, with ticks and objects, against three bounds in turn; the first bound
 * exceeded gives the refusal. Play_Scenario sets up a Match in a fixed order (observers, plug-in,
 * initial settings, level load), then runs it, with a per-tick callback applying the scenario's
 * actions as their ticks come.
 */
#include "Play.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <fmt/format.h>

#include "Contract.h"
#include "INIClass.h"
#include "Match.h"
#include "StringClass.h"
#include "StringHashTable.h"
#include "Progress.h"

namespace sim {

std::int64_t Longest_List_Chain(const std::vector<const INIClass*>& settings)
{
    std::int64_t longest = 0;
    // Each section's chains are counted apart, since `chains` is rebuilt per section, but
    // `longest` keeps the maximum over both.
    for (const char* section : {DONT_FLIP_KILL_SECTION, ROTATE_UPWARDS_SECTION}) {
        std::unordered_map<unsigned int, std::int64_t> chains;  // names inserted, by hash
        for (const INIClass* ini : settings) {
            if (ini != nullptr) {
                For_Each_Listed<StringClass>(*ini, section, [&](const StringClass& name) {
                    // Repeats are counted, not merged: a name listed in three settings files puts
                    // three entries on its hash's chain, so that chain reaches 3.
                    longest = std::max(longest, ++chains[StringHashTableClass::Get_Key_Hash(name)]);
                });
            }
        }
    }
    return longest;
}

text::Status Within_Limits(double ticks, double objects, std::int64_t chain, const Limits& limits, const std::string& what,
                           const RunCost& cost)
{
    // Ticks are checked first, so a run over both the tick and vehicle-tick bounds is refused for
    // its ticks alone.
    if (ticks > static_cast<double>(limits.MaxTicks)) {
        return text::Failure(fmt::format("{} would take {:.0f} ticks, more than the {} that --max-ticks allows; raise --max-ticks to "
                            "play it anyway",
                            what, ticks, limits.MaxTicks));
    }
    // A run with no objects still counts as one, so 1,000 ticks with 0 objects make 1,000
    // vehicle-ticks.
    const double vehicle_ticks = ticks * std::max(objects, 1.0);
    // Each match's start-up, and drawing its vehicles' presets, one walk of the fleet each.
    const double start_up = cost.Matches * (MatchStartUp + std::max(objects, 1.0) * cost.Presets);
    // Example: 1e6 ticks with 100 objects, Factor 60, one match and no presets give 1e8 * 60 + 1e7
    // = 6.01e9 vehicle-ticks.
    const double work = vehicle_ticks * cost.Factor + start_up;
    if (work > static_cast<double>(limits.MaxVehicleTicks)) {
        // One core's time at VehicleTicksPerSecond: 3.6e12 vehicle-ticks make 3,600 seconds, which
        // the message gives as "about 1.0 hours".
        const double hours = work / VehicleTicksPerSecond / 3600.0;
        std::string how = fmt::format("{:.0f} ticks with {:.0f} objects", ticks, objects);
        if (cost.Factor != 1) {
            how += fmt::format(", each vehicle-tick {:g} times the Linux build's for a DLL run in the emulated processor", cost.Factor);
        }
        how += fmt::format(", and {:.3g} to start {} {}", start_up, cost.Matches, cost.Matches == 1 ? "match" : "matches");
        if (cost.Presets > 0) {
            how += fmt::format(" and draw each vehicle's preset from {:.0f}", cost.Presets);
        }
        return text::Failure(fmt::format("{} would take {:.3g} vehicle-ticks ({}), {} of work on one "
                                         "core, more than the {:.3g} that --max-vehicle-ticks allows; raise --max-vehicle-ticks to "
                                         "play it anyway",
                                         what, work, how,
                                         hours >= 48  ? fmt::format("about {:.0f} days", hours / 24)
                                         : hours >= 1 ? fmt::format("about {:.1f} hours", hours)
                                         : hours * 60 >= 1 ? fmt::format("about {:.0f} minutes", hours * 60)
                                                           : std::string("less than a minute"),
                                         static_cast<double>(limits.MaxVehicleTicks)));
    }
    // At most every object flipped and looked up in both lists on every tick.
    const double steps = vehicle_ticks * 2.0 * static_cast<double>(std::max<std::int64_t>(chain, 1));
    // This bound uses plain vehicle-ticks, so Factor and start-up do not enter it; a chain of 0
    // counts as 1.
    if (steps > static_cast<double>(limits.MaxListSteps)) {
        return text::Failure(fmt::format("{} could take {:.3g} steps along the plug-in's preset lists ({:.3g} vehicle-ticks, each looked up "
                            "along a chain of up to {} listed names that share one hash: names of eight characters or "
                            "more alike in the four before their last four, or one list handed over many times), more "
                            "than the {:.3g} that --max-list-steps allows; raise --max-list-steps to play it anyway",
                            what, steps, vehicle_ticks, chain, static_cast<double>(limits.MaxListSteps)));
    }
    // An empty Status means the run is within every bound.
    return {};
}

namespace {

// Plays one action. The scenario's checks refuse an action on an object the scenario itself
// removed; one the plug-in killed is gone by the time the action comes, which the outputs say.
void Apply(Match& match, const Scenario& scenario, const Action& a)
{
    // A false return from the match, meaning the action found no object to act on, is reported as
    // skipped; a true one says nothing.
    const auto done = [&](bool acted, Happened what) {
        if (!acted) {
            match.Tell_Skipped(what, a.Name);
        }
    };
    switch (a.Kind) {
    case ActionKind::SpawnObject: match.Spawn(a.Object); break;
    case ActionKind::Flip: done(match.Set_Pose(a.Name, a.Pose), Happened::Flip); break;
    case ActionKind::Upright: done(match.Upright(a.Name), Happened::Upright); break;
    case ActionKind::Destroy: done(match.Destroy(a.Name), Happened::Destroy); break;
    case ActionKind::Invulnerable: done(match.Make_Invulnerable(a.Name), Happened::Invulnerable); break;
    case ActionKind::Reload: {
        // A reload is applied with true, while the initial settings in Play_Scenario pass false.
        const SettingsFile& file = scenario.SettingsFiles[static_cast<std::size_t>(a.Settings)];
        match.Apply_Settings(*file.Ini, file.Path, true);
        break;
    }
    case ActionKind::LevelLoad: match.Level_Load(); break;
    }
}

}  // namespace

text::Status Play_Scenario(const Scenario& scenario, const standin::PluginFile& plugin, const std::vector<Observer*>& observers,
                           bool progress_bar, std::FILE* err)
{
    Match match(scenario.Rate);
    for (Observer* observer : observers) {
        match.Observe(observer);
    }
    // A plug-in that fails to load ends the run before any settings or level load, and its failure
    // is returned.
    if (text::Status loaded = match.Load_Plugin(plugin); !loaded) {
        return loaded;
    }
    // A negative InitialSettings means no settings file is handed over before the level load.
    if (scenario.InitialSettings >= 0) {
        const SettingsFile& file = scenario.SettingsFiles[static_cast<std::size_t>(scenario.InitialSettings)];
        match.Apply_Settings(*file.Ini, file.Path, false);
    }
    match.Level_Load();

    Progress progress(err, progress_bar, scenario.Length);
    // `next` persists across callbacks, so each action is applied once, in vector order; an action
    // listed after one with a later tick waits for it.
    std::size_t next = 0;
    match.Run(Ticks_Of(scenario.Length, scenario.Rate), progress, [&](bool) {
        // Every action whose tick has come is applied, several in one call if they share a tick;
        // the callback's flag is ignored, so actions due at the final call still run.
        for (; next < scenario.Actions.size() && scenario.Actions[next].Tick <= match.Ticks(); ++next) {
            Apply(match, scenario, scenario.Actions[next]);
        }
    });
    // The match's own finishing status becomes the run's result.
    return match.Finish();
}

}  // namespace sim
