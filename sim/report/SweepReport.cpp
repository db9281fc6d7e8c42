/*
 * Reports a sweep of settings: its text table and verdict, the same as JSON, and a trade-off chart
 * in SVG. Results are laid out point by point, with a point's seeds consecutive, so run k of point
 * p is results[p * seeds + k]. Every reader here clamps the seed count to at least 1 and stops at
 * the end of `results`. Figures_Of and Spread_Of gather a point's seeds into means and ranges.
 * Print_Sweep and Sweep_Chart use the verdict's Holding, Pick and Fresh as given and do not decide
 * them.
 */
#include "Report.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "Contract.h"
#include "Settings.h"
#include "SourceJson.h"
#include "Text.h"

namespace sim {

std::string Figure_Text(const SweepTarget& target, double value)
{
    const bool percent = target.What == Figure::Needless || target.What == Figure::Lost;
    int decimals = percent ? 1 : target.What == Figure::Kills ? 0 : 2;
    while (decimals < 6 && !target.Met_By(value) && target.Met_By(std::stod(fmt::format("{:.{}f}", value, decimals)))) {
        ++decimals;
    }
    return fmt::format("{:.{}f}{}", value, decimals, percent ? "%" : target.What == Figure::Kills ? "" : " s");
}

namespace {

// What the points' labels say: the key, or for a grid the keys' short labels ("Checks, Period").
std::string Points_Heading(const SweepSpec& spec)
{
    // A single axis shows its full key; a grid joins its settings' short labels with ", ".
    if (spec.Axes.size() == 1) {
        return spec.Axes.front().Key;
    }
    std::string heading;
    for (const SweepAxis& axis : spec.Axes) {
        heading += (heading.empty() ? "" : ", ") + std::string(Setting_Named(axis.Key)->Label);
    }
    return heading;
}

// JSON's names of the axes' keys and values: "sweep", "sweep2", ...; "value", "value2", ...
std::string Axis_Name(const char* name, std::size_t axis) { return axis == 0 ? name : name + std::to_string(axis + 1); }

// A point's figures, over its seeds.
struct PointFigures
{
    // Lowest starts at 100 and Highest at 0, the ends of a percentage, so the first seed's
    // needless share replaces both.
    double Flips = 0, Kills = 0, Needless = 0, Lowest = 100, Highest = 0, Lying = 0, All = 0;
    // The ratio of mean needless kills to mean kills, equal to the ratio of their sums: 15 of 200
    // is 7.5%. It is 0 when there were no kills.
    double Share() const { return Kills == 0 ? 0.0 : 100.0 * Needless / Kills; }
};

PointFigures Figures_Of(const SweepSpec& spec, const std::vector<RandomResult>& results, std::size_t point);

PointFigures Figures_Of(const SweepSpec& spec, const std::vector<RandomResult>& results, std::size_t point)
{
    // A Seeds of 0 or less is read as one run per point.
    const std::size_t seeds = static_cast<std::size_t>(std::max(spec.Seeds, 1));
    PointFigures f;
    // The mean seconds lying per flip for one run, 0 when it had no flips.
    const auto mean_lying = [](const RandomResult& r, std::int64_t ticks, std::int64_t flips) {
        return flips == 0 ? 0.0 : static_cast<double>(ticks) / r.Options.Rate / static_cast<double>(flips);
    };
    std::size_t n = 0;
    // n counts the runs actually present, so a short `results` shortens the last point's mean
    // instead of reading past the end; the divisor is never below 1.
    for (std::size_t k = 0; k < seeds && point * seeds + k < results.size(); ++k, ++n) {
        const RandomResult& r = results[point * seeds + k];
        f.Flips += static_cast<double>(r.Flips);
        f.Kills += static_cast<double>(r.Kills());
        f.Needless += static_cast<double>(r.WouldHaveRecovered.Count);
        f.Lowest = std::min(f.Lowest, r.Needless_Kill_Percent());
        f.Highest = std::max(f.Highest, r.Needless_Kill_Percent());
        // Lying covers only the killable flips (the ones the settings decide) and All covers every
        // flip. Both are means of per-seed means, so each seed weighs the same whatever its flip
        // count.
        f.Lying += mean_lying(r, r.KillableLyingTicks, r.KillableFlips);
        f.All += mean_lying(r, r.Lying_Ticks(), r.Flips);
    }
    const double count = std::max<double>(static_cast<double>(n), 1.0);
    f.Flips /= count;
    f.Kills /= count;
    f.Needless /= count;
    f.Lying /= count;
    f.All /= count;
    return f;
}

// The targets, what holds, the pick and how it fared on fresh seeds.
std::string Verdict_Text(const SweepSpec& spec, const std::vector<RandomResult>& results, const SweepVerdict& verdict)
{
    const std::size_t seeds = static_cast<std::size_t>(std::max(spec.Seeds, 1));
    // The heading explains what the target columns show, which differs between one seed and
    // several.
    std::string text =
        seeds > 1 ? Wrapped("\nTargets (each column above shows what the point is judged by: the worse of its worst seed and "
                            "the bound a further seed would stay within at 95%, from the spread between its seeds):",
                            80, "  ")
                  : Wrapped("\nTargets (each column above shows the point's one seed; with --seeds 3 or more the spread between "
                            "seeds is judged too):",
                            80, "  ");
    for (std::size_t t = 0; t < verdict.Targets.size(); ++t) {
        // Targets are numbered from 1, matching the "<n>" column heads of the table.
        text += fmt::format("  <{}> {}\n", t + 1, verdict.Targets[t].Text());
    }
    // A short description of a point, used for the pick or the closest point. Kills are given with
    // one decimal when they are means over several seeds.
    const auto describe = [&](std::size_t point) {
        const PointFigures f = Figures_Of(spec, results, point);
        // With several seeds the figures are means: a kill count of 2012.5 is not "2012 kills".
        return fmt::format("{} (needless {:.1f}%, lying {:.2f} s a flip, {:.{}f} kills{})", Point_Text(spec, point, " "),
                           f.Share(), f.Lying, f.Kills, seeds > 1 ? 1 : 0, seeds > 1 ? " a seed on average" : "");
    };
    const std::string all = verdict.Targets.size() == 1 ? "the target" : "every target";
    // When nothing holds, Pick names the closest point and the text stops there, without
    // fresh-seed lines.
    if (!verdict.Holds()) {
        text += Wrapped(fmt::format("No setting swept meets {} {}; the closest is {}.", all,
                                    seeds > 1 ? fmt::format("on each of its {} seeds and at the bound for a further seed", seeds)
                                              : std::string("on the seed played"),
                                    describe(verdict.Pick)),
                        80, "  ");
        return text;
    }
    // The sentence names what the pick was least in: needless kills when every target is a time,
    // else time lying flipped. Pick itself comes from the verdict.
    const bool time_only = std::all_of(verdict.Targets.begin(), verdict.Targets.end(), [](const SweepTarget& t) { return t.Is_Time(); });
    text += Wrapped(fmt::format("{} of {} points meet {} on {}; the pick (least {}) is {}.", verdict.Holding.size(), spec.Points(),
                                all,
                                seeds > 1 ? fmt::format("each of their {} seeds and at the bound for a further seed", seeds)
                                          : std::string("the seed played"),
                                time_only ? "needless kills" : "time lying flipped", describe(verdict.Pick)),
                    80, "  ");
    if (verdict.Fresh.empty()) {
        return text;
    }
    // The fresh seeds are printed as a range from the first one's number: three fresh runs from
    // seed 101 print "101 to 103".
    const std::uint64_t first = verdict.Fresh.front().Options.Seed;
    text += fmt::format("Played again on {} seeds the sweep never played ({} to {}):\n", verdict.Fresh.size(), first,
                        first + verdict.Fresh.size() - 1);
    std::size_t missed = 0;
    for (const RandomResult& r : verdict.Fresh) {
        std::string line = fmt::format("  seed {}:", r.Options.Seed);
        // A seed meets only when every target is met; each target missed on that seed is marked
        // "(missed)".
        bool meets = true;
        for (std::size_t t = 0; t < verdict.Targets.size(); ++t) {
            const double value = Figure_Of(r, verdict.Targets[t]);
            meets = meets && verdict.Targets[t].Met_By(value);
            line += fmt::format(" <{}> {}{}", t + 1, Figure_Text(verdict.Targets[t], value),
                                verdict.Targets[t].Met_By(value) ? "" : " (missed)");
        }
        // missed counts seeds with at least one target missed, for the closing line; whether it
        // holds comes from verdict.FreshHolds.
        missed += meets ? 0 : 1;
        text += line + "\n";
    }
    text += verdict.FreshHolds
                ? fmt::format("  It holds on all {}.\n", verdict.Fresh.size())
                : Wrapped(fmt::format("  It misses on {} of {}: the sweep's seeds do not show the spread; play more (--seeds) "
                                      "or tighten the target.",
                                      missed, verdict.Fresh.size()),
                          80, "    ");
    return text;
}

}  // namespace

// With no results nothing is printed. The header's match figures, reloads and fleet warnings are
// taken from the first run.
void Print_Sweep(const SweepSpec& spec, const std::vector<RandomResult>& results, std::FILE* out, const SweepVerdict* verdict)
{
    if (results.empty()) {
        return;
    }
    const RandomOptions& o = results.front().Options;
    const std::string keys = spec.Keys();
    std::string text = fmt::format("Sweep of {}: random match, seed {}, {} vehicles, {:g} s at {} ticks/s\n", keys, o.Seed,
                                   o.Vehicles, o.Length, o.Rate);
    text += fmt::format("Other settings: {}\n",
                        o.SettingsPath.empty() ? "none (the plug-in's defaults when a key is missing)" : Printable(o.SettingsPath));
    for (const TimedSettings& reload : o.Reloads) {
        text += fmt::format("Reloaded at {:g} s from {}, with the swept values in place\n", reload.Time, Printable(reload.Path));
    }
    text += Source_Text(o);
    text += Match_World_Text(o);
    if (!results.front().Mismatches.empty()) {
        text += "Warnings:\n";
        for (const std::string& mismatch : results.front().Mismatches) {
            text += Wrapped("  ! " + Printable(mismatch) + ".", 80, "    ");
        }
    }
    const std::size_t seeds = static_cast<std::size_t>(std::max(spec.Seeds, 1));
    // With several seeds the report says which seeds were played: from the first run's seed up to
    // that seed plus the count minus one.
    if (seeds > 1) {
        text += fmt::format("Each value is played with {} seeds, {} to {}: figures are means, with the lowest and\n"
                            "highest needless share.\n",
                            seeds, o.Seed, o.Seed + seeds - 1);
    }
    // The range column exists only with several seeds, and is used in both the heading and the
    // rows so they stay aligned.
    const auto range_column = [&](const std::string& text) { return seeds > 1 ? fmt::format(" {:>15}", text) : std::string(); };
    // The first column holds the point's values: "ChecksCount" over "4", or for a grid both keys,
    // in short, over "4, 0.5".
    const auto shortly = [](const std::string& key) { return Setting_Named(key)->Label; };
    const std::string heading = Points_Heading(spec);
    // For a grid, one sentence maps each short label to its key: ", " between entries and " and "
    // before the last, e.g. "A is KeyA, B is KeyB and C is KeyC."
    if (spec.Axes.size() > 1) {
        std::string said;
        for (std::size_t a = 0; a < spec.Axes.size(); ++a) {
            const std::string& key = spec.Axes[a].Key;
            said += fmt::format("{}{} is {}", a == 0 ? "" : a + 1 == spec.Axes.size() ? " and " : ", ", shortly(key), key);
        }
        text += Wrapped(said + ".", 80, "  ");
    }
    // The first column is at least 22 wide and widens to fit the heading.
    const std::size_t width = std::max<std::size_t>(22, heading.size());
    // With targets, a column for each (its worst seed: the figure that decides), and whether the
    // point holds.
    std::string target_heads;
    if (verdict != nullptr) {
        for (std::size_t t = 0; t < verdict->Targets.size(); ++t) {
            target_heads += fmt::format(" {:>9}", fmt::format("<{}>", t + 1));
        }
        target_heads += "  holds";
    }
    // The widths here match the row format below: "{:>8.1f}%" takes nine columns, as "{:>9}" does
    // for "needless".
    text += fmt::format("\n{:>{}} {:>7} {:>7} {:>9}{} {:>9} {:>9}{}\n", heading, width, "flips", "killed", "needless",
                        range_column("needless range"), "lying [1]", "all [2]", target_heads);
    for (std::size_t point = 0; point < spec.Points(); ++point) {
        const PointFigures f = Figures_Of(spec, results, point);
        std::string target_cells;
        if (verdict != nullptr) {
            for (const SweepTarget& target : verdict->Targets) {
                // Each cell shows the figure the point is judged by, through Figure_Text, so a
                // miss is never rounded onto the bound.
                target_cells += fmt::format(" {:>9}", Figure_Text(target, Judged_Of(spec, results, point, target)));
            }
            // A point holds when it appears in the verdict's Holding list.
            const bool holds = std::find(verdict->Holding.begin(), verdict->Holding.end(), point) != verdict->Holding.end();
            target_cells += holds ? "  yes" : "";
        }
        // Flips and kills are whole numbers for one seed and one-decimal means for several.
        text += fmt::format("{:>{}} {:>7.{}f} {:>7.{}f} {:>8.1f}%{} {:>9.2f} {:>9.2f}{}\n", Point_Text(spec, point), width, f.Flips,
                            seeds > 1 ? 1 : 0, f.Kills, seeds > 1 ? 1 : 0, f.Share(),
                            range_column(fmt::format("{:.1f}-{:.1f}%", f.Lowest, f.Highest)), f.Lying, f.All, target_cells);
    }
    text += "\nneedless: kills of vehicles that would have got up alone soon after, as a share\n"
            "    of the kills.\n"
            "[1] seconds a flip lies, for flips of ordinary vehicles that read as flipped:\n"
            "    the ones these settings decide.\n"
            "[2] seconds a flip lies, all flips: exempt, mode-4 and never-read flips lie\n"
            "    until they get up alone, whatever the settings, and weigh on this column.\n"
            "The flips differ between values as killed vehicles come back at other times.\n";
    if (verdict != nullptr) {
        text += Verdict_Text(spec, results, *verdict);
    }
    std::fputs(text.c_str(), out);
}

std::string Sweep_Summary_Json(const SweepSpec& spec, const std::vector<RandomResult>& results, const SweepVerdict* verdict)
{
    using nlohmann::json;
    json runs = json::array();
    for (std::size_t i = 0; i < results.size(); ++i) {
        // Each run's random-match JSON is parsed back and given the point's swept values as value,
        // value2 and so on; i / seeds finds the point a run belongs to.
        json run = json::parse(Random_Summary_Json(results[i]));
        const std::size_t point = i / static_cast<std::size_t>(std::max(spec.Seeds, 1));
        const std::vector<double> values = spec.Values_Of(point);
        for (std::size_t a = 0; a < values.size(); ++a) {
            run[Axis_Name("value", a)] = values[a];
        }
        runs.push_back(run);
    }
    json out{{"runs", runs}};
    // The plug-in and the settings warnings are taken from the first run.
    if (!results.empty()) {
        out["plugin"] = Plugin_Json(results.front().Options.Plugin);
        out["settings_warnings"] = results.front().Options.SettingsWarnings;
    }
    for (std::size_t a = 0; a < spec.Axes.size(); ++a) {
        out[Axis_Name("sweep", a)] = spec.Axes[a].Key;
    }
    // Fleet mismatches are written only when the runs used a fleet.
    if (!results.empty() && !results.front().Options.Fleet.empty()) {
        out["fleet_mismatches"] = results.front().Mismatches;
    }
    if (verdict != nullptr) {
        json targets = json::array();
        // For each target, three arrays indexed by point: the figure on each seed, the worst
        // seed's figure, and the judged figure.
        for (const SweepTarget& target : verdict->Targets) {
            // Per point, the figure on each seed played and the worst of them.
            json worst = json::array();
            json judged = json::array();
            json per_seed = json::array();
            const std::size_t seeds = static_cast<std::size_t>(std::max(spec.Seeds, 1));
            for (std::size_t point = 0; point < spec.Points(); ++point) {
                worst.push_back(Worst_Of(spec, results, point, target));
                judged.push_back(Judged_Of(spec, results, point, target));
                json figures = json::array();
                for (std::size_t k = 0; k < seeds && point * seeds + k < results.size(); ++k) {
                    figures.push_back(Figure_Of(results[point * seeds + k], target));
                }
                per_seed.push_back(figures);
            }
            json presets = target.Presets;
            targets.push_back({{"target", target.Text()}, {"figure", Figure_Name(target.What)}, {"presets", presets},
                               {"at_most", target.AtMost}, {"bound", target.Bound}, {"per_seed", per_seed},
                               {"worst_seed", worst}, {"judged", judged}});
        }
        out["targets"] = targets;
        // The pick's index, whether it holds, and its swept values; fresh-seed figures follow, in
        // the targets' order, when fresh seeds were played.
        json pick{{"point", verdict->Pick}, {"holds", verdict->Holds()}};
        const std::vector<double> values = spec.Values_Of(verdict->Pick);
        for (std::size_t a = 0; a < values.size(); ++a) {
            pick[Axis_Name("value", a)] = values[a];
        }
        out["holding"] = verdict->Holding;
        if (!verdict->Fresh.empty()) {
            json fresh = json::array();
            for (const RandomResult& r : verdict->Fresh) {
                json figures = json::array();
                for (const SweepTarget& target : verdict->Targets) {
                    figures.push_back(Figure_Of(r, target));
                }
                fresh.push_back({{"seed", r.Options.Seed}, {"figures", figures}});
            }
            pick["fresh_seeds"] = fresh;
            pick["holds_on_fresh_seeds"] = verdict->FreshHolds;
        }
        out["pick"] = pick;
    }
    return out.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

namespace {

// What an axis of the sweep chart shows: a figure over some presets (all when none), and where
// each point lies on it: the mean of its seeds, and their lowest and highest.
struct ChartAxis
{
    SweepTarget Of;
    std::string Label;
};

// The across axis defaults to seconds lying and the up axis to needless kills. The first target of
// the axis's kind replaces the default, with its presets, so the points are placed on the same
// figure the target judges. The presets are added to the label.
ChartAxis Axis_Of(const SweepVerdict* verdict, bool across)
{
    ChartAxis axis;
    axis.Of.What = across ? Figure::Lying : Figure::Needless;
    if (verdict != nullptr) {
        // The first target of the axis's kind: a time across, a share up.
        for (const SweepTarget& target : verdict->Targets) {
            const bool share = target.What == Figure::Needless || target.What == Figure::Lost;
            if (across ? target.Is_Time() : share) {
                axis.Of = target;
                break;
            }
        }
    }
    switch (axis.Of.What) {
    case Figure::Needless: axis.Label = "kills that would have got up alone (% of kills)"; break;
    case Figure::Lost: axis.Label = "would have got up alone, but killed (% of those flips)"; break;
    case Figure::Kill50: axis.Label = "seconds from a flip to its kill (median)"; break;
    case Figure::Kill90: axis.Label = "seconds from a flip to its kill (90th percentile)"; break;
    // Lying and Kills share one label.
    case Figure::Lying:
    case Figure::Kills: axis.Label = "seconds a decided flip lies (mean)"; break;
    }
    std::string scope;
    for (const std::string& preset : axis.Of.Presets) {
        scope += (scope.empty() ? "" : ", ") + preset;
    }
    if (!scope.empty()) {
        axis.Label += ", " + scope;
    }
    return axis;
}

struct Spread
{
    // Low and High start at the opposite infinities, so the first value sets both; Spread_Of sets
    // them to 0 when the point has no runs.
    double Mean = 0, Low = HUGE_VAL, High = -HUGE_VAL;
};

Spread Spread_Of(const SweepSpec& spec, const std::vector<RandomResult>& results, std::size_t point, const SweepTarget& figure)
{
    const std::size_t seeds = static_cast<std::size_t>(std::max(spec.Seeds, 1));
    Spread s;
    std::size_t n = 0;
    for (std::size_t k = 0; k < seeds && point * seeds + k < results.size(); ++k, ++n) {
        // The same clamp and stop at the end of `results` as in Figures_Of: the mean divides by at
        // least 1.
        const double v = Figure_Of(results[point * seeds + k], figure);
        s.Mean += v;
        s.Low = std::min(s.Low, v);
        s.High = std::max(s.High, v);
    }
    s.Mean /= std::max<double>(static_cast<double>(n), 1.0);
    if (n == 0) {
        s.Low = s.High = 0;
    }
    return s;
}

// A bound line is drawn only for a target with exactly the axis's figure and presets.
bool Same_Figure(const SweepTarget& a, const SweepTarget& b) { return a.What == b.What && a.Presets == b.Presets; }

}  // namespace

std::string Sweep_Chart(const SweepSpec& spec, const std::vector<RandomResult>& results, const SweepVerdict* verdict)
{
    // A 720 by 420 plot at (80, 70), with 200 pixels on the right for the legend and 70 below for
    // the ticks and label: 1000 by 560 in all.
    constexpr double left = 80, top = 70, plot_w = 720, plot_h = 420, width = left + plot_w + 200, height = top + plot_h + 70;
    const ChartAxis across = Axis_Of(verdict, true), up = Axis_Of(verdict, false);
    std::vector<Spread> xs, ys;
    // The floors of 1 s across and 10% up give flat or empty data a usable scale.
    double most_x = 1, most_y = 10;
    for (std::size_t p = 0; p < spec.Points(); ++p) {
        xs.push_back(Spread_Of(spec, results, p, across.Of));
        ys.push_back(Spread_Of(spec, results, p, up.Of));
        most_x = std::max(most_x, xs.back().High);
        most_y = std::max(most_y, ys.back().High);
    }
    const bool judged = verdict != nullptr && !verdict->Targets.empty();
    // A bound drawn is on the chart too.
    for (const SweepTarget& target : judged ? verdict->Targets : std::vector<SweepTarget>()) {
        if (Same_Figure(target, across.Of)) {
            most_x = std::max(most_x, target.Bound);
        } else if (Same_Figure(target, up.Of)) {
            most_y = std::max(most_y, target.Bound);
        }
    }
    // Round steps, five or six to an axis.
    const auto round_step = [](double most) {
        return Round_Step(most, 6, {0.5, 1.0, 2.0, 5.0, 10.0, 20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0}, 1000.0);
    };
    // 5% headroom, then rounded up to a whole step. For a highest value of 8.4 with a step of 2,
    // the axis runs to ceil(8.82 / 2) * 2 = 10. The up axis never passes 100.
    const double x_step = round_step(most_x * 1.05);
    most_x = std::ceil(most_x * 1.05 / x_step) * x_step;
    const double y_step = round_step(std::min(100.0, most_y * 1.05));
    most_y = std::min(100.0, std::ceil(most_y * 1.05 / y_step) * y_step);
    // Map values to pixels; y is inverted so that 0 sits at the bottom edge.
    const auto x = [&](double v) { return left + plot_w * v / most_x; };
    const auto y = [&](double v) { return top + plot_h - plot_h * v / most_y; };
    // `results` must not be empty here, as the first run supplies the subtitle's match figures.
    const RandomOptions& o = results.front().Options;
    const std::string keys = spec.Keys();
    std::string svg = fmt::format("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{:g}\" height=\"{:g}\" "
                                  "font-family=\"sans-serif\" font-size=\"12\">\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n",
                                  width, height);
    // The title gives the answer when there is one.
    std::string title = fmt::format("Sweep of {}: ", keys);
    // With targets, the title states the pick or the closest point; without them it states what
    // the chart plots.
    if (judged) {
        title += fmt::format("{} {}", verdict->Holds() ? "the pick is" : "nothing holds; the closest is", Point_Text(spec, verdict->Pick, " "));
    } else {
        title += "needless kills against time lying flipped";
    }
    svg += fmt::format("<text x=\"{:g}\" y=\"24\" font-size=\"16\">{}</text>\n", left, Xml_Text(title));
    // The subtitle counts the seeds beyond the first ("+2 more") and the reloads, and names the
    // files by bare name.
    svg += fmt::format("<text x=\"{:g}\" y=\"44\" fill=\"#555\">{}</text>\n", left,
                       Xml_Text(fmt::format("random match, seed {}{}, {} vehicles, {:g} s; other settings: {}{}{}; plug-in {}{}", o.Seed,
                                            spec.Seeds > 1 ? fmt::format(" (+{} more)", spec.Seeds - 1) : std::string(), o.Vehicles,
                                            o.Length, o.SettingsPath.empty() ? "none" : File_Name(o.SettingsPath),
                                            o.Fleet.empty() ? "" : "; fleet: " + File_Name(o.FleetPath),
                                            o.Reloads.empty() ? "" : fmt::format("; {} reloads", o.Reloads.size()),
                                            File_Name(o.Plugin.File), o.Plugin.Version.empty() ? "" : " " + o.Plugin.Version)));
    // Axes and their grid.
    svg += fmt::format("<rect x=\"{:g}\" y=\"{:g}\" width=\"{:g}\" height=\"{:g}\" fill=\"none\" stroke=\"#999\"/>\n", left, top,
                       plot_w, plot_h);
    // A "%" goes on the up axis ticks only when it shows a share.
    const char* const unit = up.Of.What == Figure::Needless || up.Of.What == Figure::Lost ? "%" : "";
    // The 1e-9 slack keeps the last grid line when repeated float additions of the step land just
    // above the axis's end.
    for (double v = 0; v <= most_y + 1e-9; v += y_step) {
        svg += fmt::format("<line x1=\"{:g}\" x2=\"{:g}\" y1=\"{:.1f}\" y2=\"{:.1f}\" stroke=\"#eee\"/>"
                           "<text x=\"{:g}\" y=\"{:.1f}\" text-anchor=\"end\">{:g}{}</text>\n",
                           left, left + plot_w, y(v), y(v), left - 6, y(v) + 4, v, unit);
    }
    for (double v = 0; v <= most_x + 1e-9; v += x_step) {
        svg += fmt::format("<line x1=\"{:.1f}\" x2=\"{:.1f}\" y1=\"{:g}\" y2=\"{:g}\" stroke=\"#eee\"/>"
                           "<text x=\"{:.1f}\" y=\"{:g}\" text-anchor=\"middle\">{:g}</text>\n",
                           x(v), x(v), top, top + plot_h, x(v), top + plot_h + 18, v);
    }
    svg += fmt::format("<text x=\"{:g}\" y=\"{:g}\" text-anchor=\"middle\">{}</text>\n", left + plot_w / 2, top + plot_h + 40,
                       Xml_Text(across.Label));
    svg += fmt::format("<text transform=\"translate(22 {:g}) rotate(-90)\" text-anchor=\"middle\">{}</text>\n", top + plot_h / 2,
                       Xml_Text(up.Label));
    // The bounds of the targets the axes show, each named at its end.
    std::vector<std::string> off_chart;
    for (const SweepTarget& target : judged ? verdict->Targets : std::vector<SweepTarget>()) {
        if (Same_Figure(target, across.Of)) {
            // Named right of the line, or left of it where the name would run out of the plot.
            const double at = x(target.Bound);
            // The name goes right of the line when it fits inside the plot, and otherwise ends
            // just left of it.
            const bool right = at + 4 + Text_Width(target.Text()) <= left + plot_w;
            svg += fmt::format("<line x1=\"{:.1f}\" x2=\"{:.1f}\" y1=\"{:g}\" y2=\"{:g}\" stroke=\"#2e7d32\" stroke-dasharray=\"6 4\"/>"
                               "<text x=\"{:.1f}\" y=\"{:g}\"{} fill=\"#2e7d32\">{}</text>\n",
                               at, at, top, top + plot_h, right ? at + 4 : at - 4, top + 14, right ? "" : " text-anchor=\"end\"",
                               Xml_Text(target.Text()));
        } else if (Same_Figure(target, up.Of)) {
            const double at = y(target.Bound);
            svg += fmt::format("<line x1=\"{:g}\" x2=\"{:g}\" y1=\"{:.1f}\" y2=\"{:.1f}\" stroke=\"#2e7d32\" stroke-dasharray=\"6 4\"/>"
                               "<text x=\"{:g}\" y=\"{:.1f}\" text-anchor=\"end\" fill=\"#2e7d32\">{}</text>\n",
                               left, left + plot_w, at, at, left + plot_w - 4, at - 4, Xml_Text(target.Text()));
        } else {
            // Targets on neither axis are listed in the legend as "also: ...".
            off_chart.push_back(target.Text());
        }
    }
    // The spread between seeds: each point's lowest to highest on both axes.
    if (spec.Seeds > 1) {
        for (std::size_t p = 0; p < xs.size(); ++p) {
            svg += fmt::format("<path d=\"M{:.1f} {:.1f}H{:.1f}M{:.1f} {:.1f}V{:.1f}\" stroke=\"#90caf9\" stroke-width=\"1.5\"/>\n",
                               x(xs[p].Low), y(ys[p].Mean), x(xs[p].High), x(xs[p].Mean), y(ys[p].Low), y(ys[p].High));
        }
    }
    // Points that land on one spot (their kills come at the same times: 2 checks a second apart
    // and 3 half a second apart) share one dot and one label.
    std::map<std::pair<long, long>, std::vector<std::size_t>> spots;
    for (std::size_t p = 0; p < xs.size(); ++p) {
        spots[{std::lround(x(xs[p].Mean)), std::lround(y(ys[p].Mean))}].push_back(p);
    }
    // Each label goes where it covers no label, dot or ring placed before it: right above, right
    // below, left above or left below its dot. The pick's goes first, and alone.
    struct Box
    {
        double X0, Y0, X1, Y1;
    };
    // Every dot's 8 by 8 box is reserved before any label is placed, so no label covers a dot.
    std::vector<Box> placed;
    for (const auto& [spot, at] : spots) {
        (void)at;
        placed.push_back({spot.first - 4.0, spot.second - 4.0, spot.first + 4.0, spot.second + 4.0});
    }
    // Boxes that only touch at an edge do not count as covering.
    const auto free_at = [&](const Box& b) {
        return std::none_of(placed.begin(), placed.end(),
                            [&](const Box& o) { return b.X0 < o.X1 && o.X0 < b.X1 && b.Y0 < o.Y1 && o.Y0 < b.Y1; });
    };
    // Tries the four corners in order and keeps the first free one. When none is free the first is
    // used anyway, and its box is reserved like any other.
    const auto label_at = [&](double px, double py, const std::string& label, double gap) {
        const double w = Text_Width(label);
        const Box tries[4] = {{px + gap, py - 18, px + gap + w, py - 4}, {px + gap, py + 4, px + gap + w, py + 18},
                              {px - gap - w, py - 18, px - gap, py - 4}, {px - gap - w, py + 4, px - gap, py + 18}};
        Box where = tries[0];
        for (const Box& b : tries) {
            if (free_at(b)) {
                where = b;
                break;
            }
        }
        placed.push_back(where);
        return where;
    };
    std::string labels;
    const std::pair<long, long>* pick_spot = nullptr;
    for (const auto& [spot, at] : spots) {
        if (judged && std::find(at.begin(), at.end(), verdict->Pick) != at.end()) {
            pick_spot = &spot;
        }
    }
    // The pick is labelled first so that it gets the best place. The ring's 22 by 22 box is
    // reserved before its label, and the label adds "(= ...)" for other points on the same spot.
    if (pick_spot != nullptr) {
        const std::vector<std::size_t>& at = spots[*pick_spot];
        std::string label = Point_Text(spec, verdict->Pick);
        std::string same;
        for (std::size_t p : at) {
            same += p == verdict->Pick ? "" : (same.empty() ? "" : ", ") + Point_Text(spec, p);
        }
        label += same.empty() ? "" : " (= " + same + ")";
        const double px = static_cast<double>(pick_spot->first), py = static_cast<double>(pick_spot->second);
        placed.push_back({px - 11, py - 11, px + 11, py + 11});
        const Box where = label_at(px, py, label, 13);
        svg += fmt::format("<circle cx=\"{:.1f}\" cy=\"{:.1f}\" r=\"10\" fill=\"none\" stroke=\"#2e7d32\" stroke-width=\"2\"/>\n", px, py);
        // A label is drawn from its box's left edge, 3 pixels above the box's bottom.
        labels += fmt::format("<text x=\"{:.1f}\" y=\"{:.1f}\" fill=\"#2e7d32\" font-weight=\"bold\">{}</text>\n", where.X0,
                              where.Y1 - 3, Xml_Text(label));
    }
    for (const auto& [spot, at] : spots) {
        const double px = static_cast<double>(spot.first), py = static_cast<double>(spot.second);
        svg += fmt::format("<circle cx=\"{:.1f}\" cy=\"{:.1f}\" r=\"4\" fill=\"#1e88e5\"/>\n", px, py);
        // Every spot gets its dot, but the pick's spot has already been labelled.
        if (&spot == pick_spot || (pick_spot != nullptr && spot == *pick_spot)) {
            continue;
        }
        std::string label;
        for (std::size_t p : at) {
            // Points that share a spot share one label, joined with " / ".
            label += (label.empty() ? "" : " / ") + Point_Text(spec, p);
        }
        const Box where = label_at(px, py, label, 7);
        labels += fmt::format("<text x=\"{:.1f}\" y=\"{:.1f}\" fill=\"#333\">{}</text>\n", where.X0, where.Y1 - 3, Xml_Text(label));
    }
    // Labels are appended after all dots and rings, so they are drawn on top.
    svg += labels;
    // The legend.
    const double lx = left + plot_w + 20;
    double ly = top + 10;
    svg += fmt::format("<text x=\"{:g}\" y=\"{:g}\">labels: {}</text>\n", lx, ly, Xml_Text(Points_Heading(spec)));
    if (spec.Axes.size() > 1) {
        ly += 18;
        svg += fmt::format("<text x=\"{:g}\" y=\"{:g}\" fill=\"#555\">{}</text>\n", lx, ly,
                           Xml_Text(spec.Axes.size() == 2 ? "(first, second setting)" : "(first, second, third setting)"));
    }
    if (judged) {
        ly += 28;
        svg += fmt::format("<circle cx=\"{:g}\" cy=\"{:g}\" r=\"8\" fill=\"none\" stroke=\"#2e7d32\" stroke-width=\"2\"/>"
                           "<text x=\"{:g}\" y=\"{:g}\">{}</text>\n",
                           lx + 8, ly - 4, lx + 22, ly,
                           Xml_Text(verdict->Holds() ? "the pick: " + Point_Text(spec, verdict->Pick) : "closest: " + Point_Text(spec, verdict->Pick)));
        ly += 10;
        for (const std::string& text : off_chart) {
            ly += 16;
            svg += fmt::format("<text x=\"{:g}\" y=\"{:g}\" fill=\"#555\">{}</text>\n", lx, ly, Xml_Text("also: " + text));
        }
    }
    if (spec.Seeds > 1) {
        ly += 24;
        svg += fmt::format("<path d=\"M{:g} {:g}H{:g}\" stroke=\"#90caf9\" stroke-width=\"1.5\"/>"
                           "<text x=\"{:g}\" y=\"{:g}\" fill=\"#555\">{}</text>\n",
                           lx, ly - 4, lx + 16, lx + 22, ly, Xml_Text(fmt::format("spread of {} seeds", spec.Seeds)));
        ly += 16;
        svg += fmt::format("<text x=\"{:g}\" y=\"{:g}\" fill=\"#555\">(lowest to highest)</text>\n", lx + 22, ly);
    }
    ly += 30;
    svg += fmt::format("<text x=\"{:g}\" y=\"{:g}\" fill=\"#555\">lower left is better:</text>\n", lx, ly);
    svg += fmt::format("<text x=\"{:g}\" y=\"{:g}\" fill=\"#555\">fewer needless kills,</text>\n", lx, ly + 16);
    // The last legend line matches the across figure: time lying, or for the kill-time figures,
    // kills sooner.
    svg += fmt::format("<text x=\"{:g}\" y=\"{:g}\" fill=\"#555\">{}</text>\n", lx, ly + 32,
                       across.Of.What == Figure::Lying ? "less time lying" : "kills sooner");
    return svg + "</svg>\n";
}

}  // namespace sim
