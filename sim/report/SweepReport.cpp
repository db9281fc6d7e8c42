#include "Report.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "Contract.h"
#include "Settings.h"
#include "Text.h"

namespace sim {
namespace {

// What the points' labels say: the key, or for a grid both keys' short labels ("Checks, Period").
std::string Points_Heading(const SweepSpec& spec)
{
    return spec.Key2.empty() ? spec.Key : std::string(Setting_Named(spec.Key)->Label) + ", " + Setting_Named(spec.Key2)->Label;
}

// A point's figures, over its seeds.
struct PointFigures
{
    double Flips = 0, Kills = 0, Needless = 0, Lowest = 100, Highest = 0, Lying = 0, All = 0;
    double Share() const { return Kills == 0 ? 0.0 : 100.0 * Needless / Kills; }
};

PointFigures Figures_Of(const SweepSpec& spec, const std::vector<RandomResult>& results, std::size_t point);

PointFigures Figures_Of(const SweepSpec& spec, const std::vector<RandomResult>& results, std::size_t point)
{
    const std::size_t seeds = static_cast<std::size_t>(std::max(spec.Seeds, 1));
    PointFigures f;
    const auto mean_lying = [](const RandomResult& r, std::int64_t ticks, std::int64_t flips) {
        return flips == 0 ? 0.0 : static_cast<double>(ticks) / r.Options.Rate / static_cast<double>(flips);
    };
    std::size_t n = 0;
    for (std::size_t k = 0; k < seeds && point * seeds + k < results.size(); ++k, ++n) {
        const RandomResult& r = results[point * seeds + k];
        f.Flips += static_cast<double>(r.Flips);
        f.Kills += static_cast<double>(r.Kills());
        f.Needless += static_cast<double>(r.WouldHaveRecovered.Count);
        f.Lowest = std::min(f.Lowest, r.Needless_Kill_Percent());
        f.Highest = std::max(f.Highest, r.Needless_Kill_Percent());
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

// A target's figure as the table shows it.
// A value that misses its bound is never rounded onto it: 10.03% against needless<=10% shows
// as 10.03%, not as a 10.0% that reads as met.
std::string Figure_Text(const SweepTarget& target, double value)
{
    const bool percent = target.What == Figure::Needless || target.What == Figure::Lost;
    int decimals = percent ? 1 : target.What == Figure::Kills ? 0 : 2;
    while (decimals < 6 && !target.Met_By(value) && target.Met_By(std::stod(fmt::format("{:.{}f}", value, decimals)))) {
        ++decimals;
    }
    return fmt::format("{:.{}f}{}", value, decimals, percent ? "%" : target.What == Figure::Kills ? "" : " s");
}

// The targets, what holds, the pick and how it fared on fresh seeds.
std::string Verdict_Text(const SweepSpec& spec, const std::vector<RandomResult>& results, const SweepVerdict& verdict)
{
    const std::size_t seeds = static_cast<std::size_t>(std::max(spec.Seeds, 1));
    std::string text = "\nTargets (each column above shows the point's worst seed):\n";
    for (std::size_t t = 0; t < verdict.Targets.size(); ++t) {
        text += fmt::format("  <{}> {}\n", t + 1, verdict.Targets[t].Text());
    }
    const auto describe = [&](std::size_t point) {
        const PointFigures f = Figures_Of(spec, results, point);
        return fmt::format("{} (needless {:.1f}%, lying {:.2f} s a flip, {:.0f} kills)", Point_Text(spec, point, " "), f.Share(),
                           f.Lying, f.Kills);
    };
    const std::string all = verdict.Targets.size() == 1 ? "the target" : "every target";
    if (!verdict.Holds()) {
        text += Wrapped(fmt::format("No setting swept meets {} on every seed played; the closest is {}.", all,
                                    describe(verdict.Pick)),
                        80, "  ");
        return text;
    }
    const bool time_only = std::all_of(verdict.Targets.begin(), verdict.Targets.end(), [](const SweepTarget& t) { return t.Is_Time(); });
    text += Wrapped(fmt::format("{} of {} points meet {} on {}; the pick (least {}) is {}.", verdict.Holding.size(), spec.Points(),
                                all, seeds > 1 ? fmt::format("each of their {} seeds", seeds) : std::string("the seed played"),
                                time_only ? "needless kills" : "time lying flipped", describe(verdict.Pick)),
                    80, "  ");
    if (verdict.Fresh.empty()) {
        return text;
    }
    const std::uint64_t first = verdict.Fresh.front().Options.Seed;
    text += fmt::format("Played again on {} seeds the sweep never played ({} to {}):\n", verdict.Fresh.size(), first,
                        first + verdict.Fresh.size() - 1);
    std::size_t missed = 0;
    for (const RandomResult& r : verdict.Fresh) {
        std::string line = fmt::format("  seed {}:", r.Options.Seed);
        bool meets = true;
        for (std::size_t t = 0; t < verdict.Targets.size(); ++t) {
            const double value = Figure_Of(r, verdict.Targets[t]);
            meets = meets && verdict.Targets[t].Met_By(value);
            line += fmt::format(" <{}> {}{}", t + 1, Figure_Text(verdict.Targets[t], value),
                                verdict.Targets[t].Met_By(value) ? "" : " (missed)");
        }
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

void Print_Sweep(const SweepSpec& spec, const std::vector<RandomResult>& results, std::FILE* out, const SweepVerdict* verdict)
{
    if (results.empty()) {
        return;
    }
    const RandomOptions& o = results.front().Options;
    const std::string keys = spec.Key2.empty() ? spec.Key : spec.Key + " x " + spec.Key2;
    std::string text = fmt::format("Sweep of {}: random match, seed {}, {} vehicles, {:g} s at {} ticks/s\n", keys, o.Seed,
                                   o.Vehicles, o.Length, o.Rate);
    text += fmt::format("Other settings: {}\n",
                        o.SettingsPath.empty() ? "none (the plug-in's defaults when a key is missing)" : Printable(o.SettingsPath));
    for (const TimedSettings& reload : o.Reloads) {
        text += fmt::format("Reloaded at {:g} s from {}, with the swept values in place\n", reload.Time, Printable(reload.Path));
    }
    text += Match_World_Text(o);
    if (!results.front().Mismatches.empty()) {
        text += "Warnings:\n";
        for (const std::string& mismatch : results.front().Mismatches) {
            text += Wrapped("  ! " + Printable(mismatch) + ".", 80, "    ");
        }
    }
    const std::size_t seeds = static_cast<std::size_t>(std::max(spec.Seeds, 1));
    if (seeds > 1) {
        text += fmt::format("Each value is played with {} seeds, {} to {}: figures are means, with the lowest and\n"
                            "highest needless share.\n",
                            seeds, o.Seed, o.Seed + seeds - 1);
    }
    const auto range_column = [&](const std::string& text) { return seeds > 1 ? fmt::format(" {:>15}", text) : std::string(); };
    // The first column holds the point's values: "ChecksCount" over "4", or for a grid both keys,
    // in short, over "4, 0.5".
    const auto shortly = [](const std::string& key) { return Setting_Named(key)->Label; };
    const std::string heading = Points_Heading(spec);
    if (!spec.Key2.empty()) {
        text += fmt::format("{} is {} and {} is {}.\n", shortly(spec.Key), spec.Key, shortly(spec.Key2), spec.Key2);
    }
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
    text += fmt::format("\n{:>{}} {:>7} {:>7} {:>9}{} {:>9} {:>9}{}\n", heading, width, "flips", "killed", "needless",
                        range_column("needless range"), "lying [1]", "all [2]", target_heads);
    for (std::size_t point = 0; point < spec.Points(); ++point) {
        const PointFigures f = Figures_Of(spec, results, point);
        std::string target_cells;
        if (verdict != nullptr) {
            for (const SweepTarget& target : verdict->Targets) {
                target_cells += fmt::format(" {:>9}", Figure_Text(target, Worst_Of(spec, results, point, target)));
            }
            const bool holds = std::find(verdict->Holding.begin(), verdict->Holding.end(), point) != verdict->Holding.end();
            target_cells += holds ? "  yes" : "";
        }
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
        json run = json::parse(Random_Summary_Json(results[i]));
        const std::size_t point = i / static_cast<std::size_t>(std::max(spec.Seeds, 1));
        const std::size_t second = spec.Key2.empty() ? 1 : spec.Values2.size();
        run["value"] = spec.Values[std::min(point / second, spec.Values.size() - 1)];
        if (!spec.Key2.empty()) {
            run["value2"] = spec.Values2[point % second];
        }
        runs.push_back(run);
    }
    json out{{"sweep", spec.Key}, {"runs", runs}};
    if (!results.empty() && !results.front().Options.Fleet.empty()) {
        out["fleet_mismatches"] = results.front().Mismatches;
    }
    if (!spec.Key2.empty()) {
        out["sweep2"] = spec.Key2;
    }
    if (verdict != nullptr) {
        json targets = json::array();
        for (const SweepTarget& target : verdict->Targets) {
            // Per point, the figure on each seed played and the worst of them.
            json worst = json::array();
            json per_seed = json::array();
            const std::size_t seeds = static_cast<std::size_t>(std::max(spec.Seeds, 1));
            for (std::size_t point = 0; point < spec.Points(); ++point) {
                worst.push_back(Worst_Of(spec, results, point, target));
                json figures = json::array();
                for (std::size_t k = 0; k < seeds && point * seeds + k < results.size(); ++k) {
                    figures.push_back(Figure_Of(results[point * seeds + k], target));
                }
                per_seed.push_back(figures);
            }
            json presets = target.Presets;
            targets.push_back({{"target", target.Text()}, {"figure", Figure_Name(target.What)}, {"presets", presets},
                               {"at_most", target.AtMost}, {"bound", target.Bound}, {"per_seed", per_seed},
                               {"worst_seed", worst}});
        }
        out["targets"] = targets;
        const std::size_t second = spec.Key2.empty() ? 1 : spec.Values2.size();
        json pick{{"point", verdict->Pick}, {"holds", verdict->Holds()}, {"value", spec.Values[verdict->Pick / second]}};
        if (!spec.Key2.empty()) {
            pick["value2"] = spec.Values2[verdict->Pick % second];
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

std::string Sweep_Chart(const SweepSpec& spec, const std::vector<RandomResult>& results, const SweepVerdict* verdict)
{
    constexpr double left = 80, top = 70, plot_w = 720, plot_h = 420, width = left + plot_w + 200, height = top + plot_h + 70;
    std::vector<PointFigures> points;
    double most_lying = 1, most_share = 10;
    for (std::size_t p = 0; p < spec.Points(); ++p) {
        points.push_back(Figures_Of(spec, results, p));
        most_lying = std::max(most_lying, points.back().Lying);
        most_share = std::max(most_share, points.back().Share());
    }
    // Round steps, five or six to an axis.
    const auto round_step = [](double most) {
        return Round_Step(most, 6, {0.5, 1.0, 2.0, 5.0, 10.0, 20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0}, 1000.0);
    };
    const double lying_step = round_step(most_lying * 1.05);
    most_lying = std::ceil(most_lying * 1.05 / lying_step) * lying_step;
    const double share_step = round_step(std::min(100.0, most_share * 1.05));
    most_share = std::min(100.0, std::ceil(most_share * 1.05 / share_step) * share_step);
    const auto x = [&](double lying) { return left + plot_w * lying / most_lying; };
    const auto y = [&](double share) { return top + plot_h - plot_h * share / most_share; };
    const RandomOptions& o = results.front().Options;
    const std::string keys = spec.Key2.empty() ? spec.Key : spec.Key + " x " + spec.Key2;
    std::string svg = fmt::format("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{:g}\" height=\"{:g}\" "
                                  "font-family=\"sans-serif\" font-size=\"12\">\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n",
                                  width, height);
    svg += fmt::format("<text x=\"{:g}\" y=\"24\" font-size=\"16\">{}</text>\n", left,
                       Xml_Text(fmt::format("Sweep of {}: needless kills against time lying flipped", keys)));
    svg += fmt::format("<text x=\"{:g}\" y=\"44\" fill=\"#555\">{}</text>\n", left,
                       Xml_Text(fmt::format("random match, seed {}{}, {} vehicles, {:g} s; other settings: {}{}{}", o.Seed,
                                            spec.Seeds > 1 ? fmt::format(" (+{} more)", spec.Seeds - 1) : std::string(), o.Vehicles,
                                            o.Length, o.SettingsPath.empty() ? "none" : o.SettingsPath,
                                            o.Fleet.empty() ? "" : "; fleet: " + o.FleetPath,
                                            o.Reloads.empty() ? "" : fmt::format("; {} reloads", o.Reloads.size()))));
    // Axes and their grid.
    svg += fmt::format("<rect x=\"{:g}\" y=\"{:g}\" width=\"{:g}\" height=\"{:g}\" fill=\"none\" stroke=\"#999\"/>\n", left, top,
                       plot_w, plot_h);
    for (double share = 0; share <= most_share + 1e-9; share += share_step) {
        svg += fmt::format("<line x1=\"{:g}\" x2=\"{:g}\" y1=\"{:.1f}\" y2=\"{:.1f}\" stroke=\"#eee\"/>"
                           "<text x=\"{:g}\" y=\"{:.1f}\" text-anchor=\"end\">{:g}%</text>\n",
                           left, left + plot_w, y(share), y(share), left - 6, y(share) + 4, share);
    }
    for (double lying = 0; lying <= most_lying + 1e-9; lying += lying_step) {
        svg += fmt::format("<line x1=\"{:.1f}\" x2=\"{:.1f}\" y1=\"{:g}\" y2=\"{:g}\" stroke=\"#eee\"/>"
                           "<text x=\"{:.1f}\" y=\"{:g}\" text-anchor=\"middle\">{:g}</text>\n",
                           x(lying), x(lying), top, top + plot_h, x(lying), top + plot_h + 18, lying);
    }
    svg += fmt::format("<text x=\"{:g}\" y=\"{:g}\" text-anchor=\"middle\">seconds a decided flip lies (mean)</text>\n",
                       left + plot_w / 2, top + plot_h + 40);
    svg += fmt::format("<text transform=\"translate(22 {:g}) rotate(-90)\" text-anchor=\"middle\">kills that would have got up "
                       "alone (% of kills)</text>\n",
                       top + plot_h / 2);
    std::size_t best = spec.Points();
    for (const SweepTarget* target = verdict != nullptr && !verdict->Targets.empty() ? verdict->Targets.data() : nullptr;
         target != nullptr && target != verdict->Targets.data() + verdict->Targets.size(); ++target) {
        best = verdict->Pick;
        // The bounds the axes show: on the needless share (up) and the time lying (across), of
        // every vehicle.
        if (target->Presets.empty() && (target->What == Figure::Needless || target->What == Figure::Lying)) {
            const bool across = target->What == Figure::Lying;
            const double at = across ? x(std::min(target->Bound, most_lying)) : y(std::min(target->Bound, most_share));
            svg += across ? fmt::format("<line x1=\"{:.1f}\" x2=\"{:.1f}\" y1=\"{:g}\" y2=\"{:g}\" stroke=\"#2e7d32\" "
                                        "stroke-dasharray=\"6 4\"/>\n",
                                        at, at, top, top + plot_h)
                          : fmt::format("<line x1=\"{:g}\" x2=\"{:g}\" y1=\"{:.1f}\" y2=\"{:.1f}\" stroke=\"#2e7d32\" "
                                        "stroke-dasharray=\"6 4\"/>\n",
                                        left, left + plot_w, at, at);
        }
    }
    // Points that land on one spot (their kills come at the same times: 2 checks a second apart
    // and 4 half a second apart) share one dot and one label.
    std::map<std::pair<long, long>, std::vector<std::size_t>> spots;
    for (std::size_t p = 0; p < points.size(); ++p) {
        spots[{std::lround(x(points[p].Lying)), std::lround(y(points[p].Share()))}].push_back(p);
    }
    // Each label goes where it covers no label placed before it: right above, right below, left
    // above or left below its dot.
    struct Box
    {
        double X0, Y0, X1, Y1;
    };
    std::vector<Box> placed;
    const auto free_at = [&](const Box& b) {
        return std::none_of(placed.begin(), placed.end(),
                            [&](const Box& o) { return b.X0 < o.X1 && o.X0 < b.X1 && b.Y0 < o.Y1 && o.Y0 < b.Y1; });
    };
    for (const auto& [spot, at] : spots) {
        (void)spot;
        const double px = x(points[at.front()].Lying), py = y(points[at.front()].Share());
        std::string label;
        for (std::size_t p : at) {
            label += (label.empty() ? "" : " / ") + Point_Text(spec, p);
            if (p == best) {
                svg += fmt::format("<circle cx=\"{:.1f}\" cy=\"{:.1f}\" r=\"10\" fill=\"none\" stroke=\"#2e7d32\" "
                                   "stroke-width=\"2\"/>\n",
                                   px, py);
            }
        }
        const double w = Text_Width(label);
        const Box tries[4] = {{px + 7, py - 18, px + 7 + w, py - 4}, {px + 7, py + 4, px + 7 + w, py + 18},
                              {px - 7 - w, py - 18, px - 7, py - 4}, {px - 7 - w, py + 4, px - 7, py + 18}};
        Box where = tries[0];
        for (const Box& b : tries) {
            if (free_at(b)) {
                where = b;
                break;
            }
        }
        placed.push_back(where);
        svg += fmt::format("<circle cx=\"{:.1f}\" cy=\"{:.1f}\" r=\"4\" fill=\"#1e88e5\"/>"
                           "<text x=\"{:.1f}\" y=\"{:.1f}\" fill=\"#333\">{}</text>\n",
                           px, py, where.X0, where.Y1 - 3, Xml_Text(label));
    }
    // The legend.
    const double lx = left + plot_w + 20;
    svg += fmt::format("<text x=\"{:g}\" y=\"{:g}\">labels: {}</text>\n", lx, top + 10,
                       Xml_Text(Points_Heading(spec)));
    if (!spec.Key2.empty()) {
        svg += fmt::format("<text x=\"{:g}\" y=\"{:g}\" fill=\"#555\">{}</text>\n", lx, top + 28,
                           Xml_Text("(first, second setting)"));
    }
    if (verdict != nullptr) {
        svg += fmt::format("<circle cx=\"{:g}\" cy=\"{:g}\" r=\"8\" fill=\"none\" stroke=\"#2e7d32\" stroke-width=\"2\"/>"
                           "<text x=\"{:g}\" y=\"{:g}\">{}</text>\n",
                           lx + 8, top + 56, lx + 22, top + 60,
                           Xml_Text(verdict->Holds() ? "the pick: " + Point_Text(spec, verdict->Pick) : "closest: " + Point_Text(spec, verdict->Pick)));
    }
    svg += fmt::format("<text x=\"{:g}\" y=\"{:g}\" fill=\"#555\">lower left is better:</text>\n", lx, top + 90);
    svg += fmt::format("<text x=\"{:g}\" y=\"{:g}\" fill=\"#555\">fewer needless kills,</text>\n", lx, top + 106);
    svg += fmt::format("<text x=\"{:g}\" y=\"{:g}\" fill=\"#555\">less time lying</text>\n", lx, top + 122);
    return svg + "</svg>\n";
}

}  // namespace sim
