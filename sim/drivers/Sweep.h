// A settings sweep: the same random match played once for each value of one setting, to show
// the trade-off between killing early and killing what would have got up alone.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Random.h"

namespace sim {

// One setting a sweep varies, and its values in the order given.
struct SweepAxis
{
    std::string Key;  // a key of the settings table, as the table spells it
    std::vector<double> Values;
};

struct SweepSpec
{
    // One to three settings; with more than one, a grid of every value of each with every value
    // of the others.
    std::vector<SweepAxis> Axes;
    int Seeds = 1;               // matches per value: the seed, the seed + 1, ...
    // Matches played at once, each in a child process of its own and watched as a single match
    // is (a call into the plug-in may take `Timeout` seconds); 1 plays them one after another
    // here. The results are the same either way.
    int Jobs = 1;
    double Timeout = 10;

    std::size_t Points() const
    {
        std::size_t points = Axes.empty() ? 0 : 1;
        for (const SweepAxis& axis : Axes) {
            points *= axis.Values.size();
        }
        return points;
    }
    // The point's value of each axis: the points run through the first axis's values, each with
    // every value of the second, each of those with every value of the third.
    std::vector<double> Values_Of(std::size_t point) const
    {
        std::vector<double> values(Axes.size());
        for (std::size_t a = Axes.size(); a-- > 0;) {
            values[a] = Axes[a].Values[point % Axes[a].Values.size()];
            point /= Axes[a].Values.size();
        }
        return values;
    }
    // The keys: "ChecksCount x ScriptCheckingInterval".
    std::string Keys() const
    {
        std::string keys;
        for (const SweepAxis& axis : Axes) {
            keys += (keys.empty() ? "" : " x ") + axis.Key;
        }
        return keys;
    }
};

// What a sweep should find: settings whose figures meet bounds, each figure over every vehicle
// or over some presets only.
enum class Figure
{
    Needless,  // kills of vehicles that would have got up alone, percent of the kills
    Lost,      // flips that would have got up alone but were killed, percent of those flips
    Kill50,    // seconds from a flip to its kill, at the median and the 90th percentile
    Kill90,
    Lying,     // mean seconds a decided flip lies
    Kills,
};

struct SweepTarget
{
    Figure What = Figure::Needless;
    std::vector<std::string> Presets;  // empty: every vehicle
    bool AtMost = true;
    double Bound = 0;

    // As the operator wrote it, tidied: "Heavy_Tank:kill90<=6 s".
    std::string Text() const;
    // Whether the figure is a time (the pick then spends least on needless kills).
    bool Is_Time() const { return What == Figure::Kill50 || What == Figure::Kill90 || What == Figure::Lying; }
    bool Met_By(double value) const { return AtMost ? value <= Bound : value >= Bound; }
};

// "needless<=10%", "kill90<=6", "Heavy_Tank,Medium_Tank:lost<=20%", "kills>=50"; or what is
// wrong with it.
text::Expected<SweepTarget> Parse_Target(const std::string& text);
// The figure's name as targets write it.
const char* Figure_Name(Figure figure);
// The figure of `target` in one match: over the target's presets when it names some (they must
// be presets of the match's fleet).
double Figure_Of(const RandomResult& result, const SweepTarget& target);

// Adds a setting to `spec` from another KEY=VALUES (at most three, and 400 points), or says what
// is wrong with it.
text::Status Add_Sweep_Axis(const std::string& text, SweepSpec& spec);

// KEY=FROM..TO (steps of 1), KEY=FROM..TO:STEP, or KEY=V1,V2,...; at most 50 values, each one
// the plug-in can hold (whole numbers for the whole-number keys); or what is wrong with it.
text::Expected<SweepSpec> Parse_Sweep(const std::string& text);

// A point's values: "4" or "4, 0.5"; with `equals`, each with its key ("KEY = 4").
std::string Point_Text(const SweepSpec& spec, std::size_t point, const char* equals = nullptr);
// A value as the settings file holds it: whole numbers without a point.
std::string Value_Text(const std::string& key, double value);
// The point's settings, key and value as a settings file writes them.
std::vector<std::pair<std::string, std::string>> Point_Settings(const SweepSpec& spec, std::size_t point);

// Told after each match of a sweep: its point and its result.
using Played = std::function<void(std::size_t point, const RandomResult& result)>;

// Plays `base` once per value and seed (value by value, each with seeds from base's own up),
// with the keys set to the point's values in every settings event (at the start and in each
// reload, which would otherwise undo them). Fails
// when the plug-in cannot be loaded.
text::Status Run_Sweep(const standin::PluginFile& plugin, const RandomOptions& base, const SweepSpec& spec, std::FILE* err,
                       std::vector<RandomResult>& results, const Played& played = {});

// What the sweep says of its targets. A point holds when it meets every target on every seed it
// was played with, and at the bound a further seed would stay within (see Judged_Of): a mean
// that meets a bound while one seed misses it is no pick that holds, and neither is a point
// whose few seeds happened to fall just inside it.
struct SweepVerdict
{
    std::vector<SweepTarget> Targets;
    std::vector<std::size_t> Holding;  // the points that hold, in order
    // Among the points that hold, the one with the least time lying (the fewest needless kills
    // when every target is a time); when none holds, the closest: the least worst excess over a
    // bound, relative to the bound.
    std::size_t Pick = 0;
    bool Holds() const { return !Holding.empty(); }
    // The pick played again on seeds the sweep never played, and whether it held on every one.
    std::vector<RandomResult> Fresh;
    bool FreshHolds = false;
};

// The worst figure of `target` over the point's seeds (the highest for an upper bound).
double Worst_Of(const SweepSpec& spec, const std::vector<RandomResult>& results, std::size_t point, const SweepTarget& target);
// The figure a point is judged by: the worse of its worst seed and the bound a further seed
// would stay within at 95% (the seeds' mean plus Student's t times their spread, widened for
// one new seed: mean + t * s * sqrt(1 + 1/n)). With one seed, that seed: its spread is unknown.
// The pick is played on seeds it never saw, and each must meet the target; the worst of a few
// seeds alone picks the point whose seeds fell luckiest.
double Judged_Of(const SweepSpec& spec, const std::vector<RandomResult>& results, std::size_t point, const SweepTarget& target);

// Judges the sweep's points against `targets` and names the pick.
SweepVerdict Judge_Sweep(const SweepSpec& spec, const std::vector<RandomResult>& results, const std::vector<SweepTarget>& targets);

// Plays the pick of `verdict` on `seeds` fresh seeds, the ones after the sweep's own, and says
// whether it holds there. Fails when the plug-in cannot be loaded.
text::Status Check_Pick(const standin::PluginFile& plugin, const RandomOptions& base, const SweepSpec& spec, int seeds,
                        SweepVerdict& verdict, std::FILE* err);

}  // namespace sim
