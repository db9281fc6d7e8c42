// The random match's report in words, and the same figures for tools.
#include <algorithm>
#include <cstdio>
#include <numeric>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "Random.h"
#include "Report.h"
#include "Settings.h"
#include "SourceJson.h"
#include "Text.h"

namespace sim {
namespace {

// Indexed by vehicle kind, in the same order as RandomResult::Kinds and World::Mix; KindKeys holds
// the JSON spelling at the same index, so the two arrays must change together.
const char* const KindNames[4] = {"ordinary", "turned upright", "exempt", "in mode 4"};
const char* const KindKeys[4] = {"ordinary", "turned_upright", "exempt", "mode_4"};
// Indexed by end state; EndKeys gives the JSON key at each index, and a new end state needs an
// entry in both.
const char* const EndNames[EndStateCount] = {"upright", "waiting to respawn after a kill", "lying flipped"};
const char* const EndKeys[EndStateCount] = {"upright", "respawning", "lying_flipped"};

// Ticks divided by the tick rate, in floating point: 150 ticks at 30 ticks/s give 5.0 s.
double Seconds(std::int64_t ticks, int rate) { return static_cast<double>(ticks) / rate; }

// One line of the outcome table: the label padded to 35, the count in 7, then min, median, 90th
// percentile and max in seconds with two decimals. An empty distribution prints only its count of
// 0, so its Min, Max and Quantile are never asked for here. The widths must match the heading in
// Print_Random_Report.
std::string Row(const char* label, const Distribution& d, int rate)
{
    if (d.Count == 0) {
        return fmt::format("{:<35} {:>7}\n", label, 0);
    }
    return fmt::format("{:<35} {:>7}  {:>8.2f} {:>8.2f} {:>8.2f} {:>8.2f}\n", label, d.Count, Seconds(d.Min(), rate),
                       Seconds(d.Quantile(0.5), rate), Seconds(d.Quantile(0.9), rate), Seconds(d.Max(), rate));
}

}  // namespace

std::string Settings_Numbers(const HeldSettings& s)
{
    return Numbers_Text(s.Values);
}

std::string Settings_In_Force(const HeldSettings& s)
{
    // The held numbers, then the never-killed and turned-upright lists as fmt formats them.
    return fmt::format("{}; {} never killed, {} turned upright", Settings_Numbers(s), s.DontFlipKill, s.RotateUpwards);
}

std::string World_Text(const World& w)
{
    // Shares are held as fractions and printed as percentages, so NoseDown 0.25 prints as 25%. The
    // mix must stay one line that begins "  mix ", because Match_World_Text finds and removes it
    // by that text.
    return fmt::format(
        "Assumed of the world (change with --flip-every, --nose-down, --recover-share,\n"
        "  --recover-time, --mix and --respawn):\n"
        "  an upright vehicle flips once every {:g} s on average; {:g}% land on their nose\n"
        "  {:g}% of flips right themselves alone, {:g} to {:g} s after (uniformly)\n"
        "  mix {:g}:{:g}:{:g}:{:g} of ordinary, turned-upright, exempt and mode-4 vehicles\n"
        "  a killed vehicle comes back {:g} s later\n",
        w.FlipEvery, w.NoseDown * 100, w.RecoverShare * 100, w.RecoverFrom, w.RecoverTo, w.Mix[0], w.Mix[1], w.Mix[2], w.Mix[3],
        w.Respawn);
}

std::string Match_World_Text(const RandomOptions& o)
{
    std::string world = World_Text(o.Assumed);
    if (!o.Fleet.empty()) {
        // The fleet decides the presets, their shares and their modes; the mix plays no part.
        const std::size_t mix = world.find("  mix ");
        if (mix != std::string::npos) {
            world.erase(mix, world.find('\n', mix) + 1 - mix);
        }
        // Singular or plural wording by the fleet's size, wrapped to 80 columns with a four-space
        // continuation indent.
        world += Wrapped(fmt::format("  the fleet of {}: {}, as written there", Printable(o.FleetPath),
                                     o.Fleet.size() == 1 ? std::string("1 preset, with its share, mode and any world of its own")
                                                         : fmt::format("{} presets, with their shares, modes and any world of "
                                                                       "their own",
                                                                       o.Fleet.size())),
                         80, "    ");
    }
    return world;
}

std::string Source_Text(const RandomOptions& o)
{
    std::string text = Wrapped("Plug-in: " + Plugin_Text(o.Plugin), 80, "  ");
    if (!o.SettingsWarnings.empty()) {
        text += "Settings warnings (said as the files were read):\n";
        for (const std::string& warning : o.SettingsWarnings) {
            text += Wrapped("  " + Printable(warning), 80, "    ");
        }
    }
    return text;
}

namespace {

// The report's opening: match figures, the settings at the start, each reload with the settings
// then in force, the plug-in and warnings, the world and the count of each kind. InForceAfter[i]
// belongs to Changes[i]; a reload with no matching entry prints only its time and file.
std::string Header(const RandomResult& r)
{
    const RandomOptions& o = r.Options;
    const World& w = o.Assumed;
    std::string text = fmt::format("Random match: seed {}, {} vehicles, {:g} s at {} ticks/s\n", o.Seed, o.Vehicles, o.Length,
                                   o.Rate);
    text += fmt::format("Settings: {}\n  {}\n",
                        o.SettingsPath.empty() ? "none (the plug-in's values at load)" : Printable(o.SettingsPath),
                        Settings_Numbers(r.Start));
    for (std::size_t i = 0; i < r.Changes.size(); ++i) {
        const TimedSettings& change = r.Changes[i];
        text += fmt::format("  reloaded at {:g} s from {}\n", change.Time, Printable(change.Path));
        if (i < r.InForceAfter.size()) {
            text += Wrapped(fmt::format("    then {}", Settings_In_Force(r.InForceAfter[i])), 80, "    ");
        }
    }
    text += Source_Text(o);
    text += Match_World_Text(o);
    // The counts print in KindNames order, so the numbers and words must stay paired by index.
    text += fmt::format("Vehicles: {} {}, {} {}, {} {}, {} {}\n", r.Kinds[0], KindNames[0], r.Kinds[1], KindNames[1],
                        r.Kinds[2], KindNames[2], r.Kinds[3], KindNames[3]);
    // Presets named in the settings that no ordinary vehicle carries are joined with ", " and
    // noted with singular or plural wording.
    if (!r.OrdinaryLeftOut.empty()) {
        std::string names;
        for (const std::string& name : r.OrdinaryLeftOut) {
            names += (names.empty() ? "" : ", ") + Printable(name);
        }
        text += fmt::format("  (the settings list {}: no ordinary vehicle is of {})\n", names,
                            r.OrdinaryLeftOut.size() == 1 ? "that preset" : "those presets");
    }
    // Only kinds 1 and 2 (turned upright and exempt) are checked: those vehicles are noted as
    // ordinary when the mix gave them a share but their kind is empty.
    for (int k = 1; k < 3; ++k) {
        if (r.KindEmpty[k] && w.Mix[k] > 0) {
            text += fmt::format("  (no {} preset is listed in the settings: those vehicles are ordinary)\n", KindNames[k]);
        }
    }
    return text;
}

// With the operator's fleet: what became of each preset's flips.
std::string Fleet_Table(const RandomResult& r)
{
    // Without fleet presets the table is left out entirely.
    if (r.Presets.empty()) {
        return std::string();
    }
    const int rate = r.Options.Rate;
    // The name column is at least 16 wide and grows with the longest printable name, but never
    // past 20. A 25-character name is cut to 19 characters plus "~".
    std::size_t width = 16;
    for (const auto& p : r.Presets) {
        width = std::max(width, std::min<std::size_t>(Printable(p.Preset).size(), 20));
    }
    std::string text = fmt::format("\nBy preset of the fleet ({}):\n", Printable(r.Options.FleetPath));
    text += fmt::format("{:<{}} {:>8} {:>6} {:>6} {:>8} {:>6} {:>6} {:>6} {:>6} {:>6}\n", "preset", width, "vehicles", "flips",
                        "killed", "needless", "turned", "lifted", "unseen", "lying", "unread");
    for (const auto& p : r.Presets) {
        std::string name = Printable(p.Preset);
        if (name.size() > width) {
            name = name.substr(0, width - 1) + "~";
        }
        // Every closed flip is counted once across the outcomes, so the flips read as flipped are
        // the total minus the unread ones. The mean gives "-" for no flips instead of dividing by
        // zero; otherwise, 3000 ticks at 30 ticks/s over 4 flips prints 25.0.
        const std::int64_t closed = std::accumulate(std::begin(p.Outcomes), std::end(p.Outcomes), std::int64_t{0});
        const std::int64_t read = closed - p.UnreadFlips;
        const auto mean = [&](std::int64_t ticks, std::int64_t flips) {
            return flips == 0 ? std::string("-") : fmt::format("{:.1f}", Seconds(ticks, rate) / static_cast<double>(flips));
        };
        // "killed" adds kills after a re-flip to plain kills, and "unseen" adds the three unseen
        // outcomes. The lying mean uses only the read flips' ticks, which are the preset's lying
        // ticks minus the unread ones.
        text += fmt::format("{:<{}} {:>8} {:>6} {:>6} {:>8} {:>6} {:>6} {:>6} {:>6} {:>6}\n", name, width, p.Vehicles, p.Flips,
                            p.Outcomes[Killed] + p.Outcomes[KilledAfterReflip], p.NeedlessKills, p.Outcomes[Righted],
                            p.Outcomes[LiftedWithoutEnd],
                            p.Outcomes[UnseenMode4] + p.Outcomes[UnseenNotFlipped] + p.Outcomes[UnseenExempt],
                            mean(p.LyingTicks - p.UnreadLyingTicks, read), mean(p.UnreadLyingTicks, p.UnreadFlips));
    }
    text += "needless: killed though it would soon have got up alone; unseen: never looked\n"
            "at (mode 4, exempt, or not read as flipped); lying: a flip's mean seconds down,\n"
            "of the flips read as flipped; unread: the same of those never read as flipped,\n"
            "which lie until they get up alone or the match ends, whatever the settings.\n";
    return text;
}

// Footnotes [1] to [4] printed under the outcome table. Each adds a figure from the result when
// there is one to give, and otherwise ends with a full stop.
std::string Notes(const RandomResult& r)
{
    std::string text = "\n[1] it righted itself and flipped again between two checks, so the script that\n"
                       "    came for the flip before never saw it upright and counted on";
    const Distribution& kept = r.KeptChecks;
    // With no kept checks recorded, the range is left out rather than printing Min and Max of an
    // empty distribution.
    text += kept.Count == 0 ? ".\n"
                            : fmt::format(": it had\n    counted {} to {} checks (median {}) when the vehicle flipped again.\n",
                                          kept.Min(), kept.Max(), kept.Quantile(0.5));
    text += "[2] on its nose: the flip test reads the rotation about the world's Y axis, so\n"
            "    whether a vehicle on its nose counts as flipped depends on its heading.\n"
            "[3] on its nose and listed for turning: turning about its own length axis never\n"
            "    rights it, so it is lifted at every step";
    // A highest lift of zero or less counts as none, so no height is given.
    text += r.HighestLift > 0 ? fmt::format(" (the highest to z = {:g}).\n", r.HighestLift) : ".\n";
    text += "[4] the plug-in stops turning once the flip test reads upright";
    // The tilt range is given only when some flip was righted by the plug-in.
    text += r.Outcomes[Righted].Count == 0
                ? ".\n"
                : fmt::format(": it left these\n    tilted {:.0f} to {:.0f} degrees from upright, for the game to settle.\n",
                              r.RightedTiltMin, r.RightedTiltMax);
    text += "Times of flips undecided or unseen run until the vehicle got up or the end.\n";
    return text;
}

}  // namespace

// Builds the whole report as one string and writes it with a single fputs. In order it holds the
// header, the warnings, the totals, the outcome table and notes, the fleet table, the needless
// kills and the state at the end.
void Print_Random_Report(const RandomResult& r, std::FILE* out)
{
    const int rate = r.Options.Rate;
    const double lying = Seconds(r.Lying_Ticks(), rate);
    std::string text = Header(r);
    // What an operator must not miss comes before the tables, in the scenario summary's words.
    const Distribution& unread = r.Outcomes[UnseenNotFlipped];
    const Distribution& lifted = r.Outcomes[LiftedWithoutEnd];
    // The warning block appears only when something must be flagged: fleet mismatches, flips never
    // read as flipped, or flips lifted without end.
    if (unread.Count > 0 || lifted.Count > 0 || !r.Mismatches.empty()) {
        text += "Warnings:\n";
        for (const std::string& mismatch : r.Mismatches) {
            text += Wrapped("  ! " + Printable(mismatch) + ".", 80, "    ");
        }
        if (unread.Count > 0) {
            text += Wrapped(fmt::format("  ! {} flips were never read as flipped (lying up to {:.2f} s): {}.", unread.Count,
                                        Seconds(unread.Max(), rate), NeverReadWords),
                            80, "    ");
        }
        if (lifted.Count > 0) {
            text += Wrapped(fmt::format("  ! {} flips ended lifted without end (the highest to z = {:g}): {}.", lifted.Count,
                                        r.HighestLift, LiftedWords),
                            80, "    ");
        }
    }
    // The mean per flip is guarded to 0 when there were no flips.
    text += fmt::format("Flips: {}; lying flipped {:.0f} s in all, {:.2f} s a flip on average\n\n", r.Flips, lying,
                        r.Flips == 0 ? 0.0 : lying / static_cast<double>(r.Flips));
    // The column heading for Row; the widths here and in Row must match.
    text += fmt::format("{:<35} {:>7}  {:>8} {:>8} {:>8} {:>8}\n", "what became of each flip (seconds)", "count", "min",
                        "median", "p90", "max");
    // One row per outcome, in the enum's order, even when its count is zero.
    for (int o = 0; o < OutcomeCount; ++o) {
        text += Row(Outcome_Label(static_cast<Outcome>(o)), r.Outcomes[o], rate);
    }
    text += Notes(r);
    text += Fleet_Table(r);
    text += fmt::format("\nKilled though they would soon have recovered alone: {} of {} ({:.1f}%)\n", r.WouldHaveRecovered.Count,
                        r.Kills(), r.Needless_Kill_Percent());
    if (r.WouldHaveRecovered.Count > 0) {
        text += Row("would have been up after a further", r.WouldHaveRecovered, rate);
    }
    text += fmt::format("\nAt the end, of the {} vehicles:\n", r.Options.Vehicles);
    // Under the "lying flipped" end state, a breakdown by outcome lists only the outcomes with a
    // nonzero count.
    for (int e = 0; e < EndStateCount; ++e) {
        text += fmt::format("  {:<42} {:>7}\n", EndNames[e], r.AtEnd[e]);
        if (e == EndLying) {
            for (int o = 0; o < OutcomeCount; ++o) {
                if (r.LyingAtEnd[o] > 0) {
                    text += fmt::format("    {:<40} {:>7}\n", Outcome_Label(static_cast<Outcome>(o)), r.LyingAtEnd[o]);
                }
            }
        }
    }
    std::fputs(text.c_str(), out);
}

// The same figures as one JSON object, with times in seconds, written on one line and ended with a
// newline.
std::string Random_Summary_Json(const RandomResult& r)
{
    using nlohmann::json;
    const int rate = r.Options.Rate;
    const RandomOptions& o = r.Options;
    const World& w = o.Assumed;
    // Each entry of SettingsTable carries either a whole-number or a real member pointer; the
    // whole one is used when it is set, so each key gets its value with the right JSON type.
    const auto numbers = [](const HeldSettings& s) {
        json numbers;
        for (const SettingSpec& setting : SettingsTable) {
            numbers[setting.Key] = setting.Whole != nullptr ? json(s.Values.*setting.Whole) : json(s.Values.*setting.Real);
        }
        return numbers;
    };
    // Turns a distribution into count, min, median, p90, max and total, each time in seconds.
    const auto spread = [&](const Distribution& d) {
        return json{{"count", d.Count},
                    {"min", Seconds(d.Min(), rate)},
                    {"median", Seconds(d.Quantile(0.5), rate)},
                    {"p90", Seconds(d.Quantile(0.9), rate)},
                    {"max", Seconds(d.Max(), rate)},
                    {"total", Seconds(d.Sum, rate)}};
    };
    json summary;
    summary["seed"] = o.Seed;
    summary["vehicles"] = o.Vehicles;
    summary["length"] = o.Length;
    summary["rate"] = rate;
    // The file is JSON null when no settings file was given; "reloads" is added into this same
    // object afterwards.
    summary["settings"] = {{"file", o.SettingsPath.empty() ? json(nullptr) : json(o.SettingsPath)}, {"at_start", numbers(r.Start)}};
    summary["plugin"] = Plugin_Json(o.Plugin);
    summary["settings_warnings"] = o.SettingsWarnings;
    // An empty array when there were no reloads, so the key is always present.
    json reloads = json::array();
    for (const TimedSettings& change : r.Changes) {
        reloads.push_back({{"time", change.Time}, {"file", change.Path}});
    }
    summary["settings"]["reloads"] = reloads;
    // recover_time is a two-element [from, to] array, and mix lists the four shares in kind order.
    summary["world"] = {{"flip_every", w.FlipEvery},       {"nose_down", w.NoseDown},
                        {"recover_share", w.RecoverShare}, {"recover_time", {w.RecoverFrom, w.RecoverTo}},
                        {"respawn", w.Respawn},            {"mix", {w.Mix[0], w.Mix[1], w.Mix[2], w.Mix[3]}}};
    for (int k = 0; k < 4; ++k) {
        summary["kinds"][KindKeys[k]] = r.Kinds[k];
    }
    summary["flips"] = r.Flips;
    summary["lying_flipped_seconds"] = Seconds(r.Lying_Ticks(), rate);
    summary["killable"] = {{"flips", r.KillableFlips}, {"lying_flipped_seconds", Seconds(r.KillableLyingTicks, rate)}};
    for (int i = 0; i < OutcomeCount; ++i) {
        summary["outcomes"][Outcome_Key(static_cast<Outcome>(i))] = spread(r.Outcomes[i]);
    }
    summary["killed_would_have_recovered"] = spread(r.WouldHaveRecovered);
    // Null when no flip was righted, since the tilt range then has no values.
    summary["turned_tilt_degrees"] = r.Outcomes[Righted].Count == 0 ? json(nullptr) : json{r.RightedTiltMin, r.RightedTiltMax};
    // Kept checks are counts of checks, not ticks, so they are not turned into seconds.
    summary["kept_checks"] = {{"count", r.KeptChecks.Count}, {"min", r.KeptChecks.Min()}, {"max", r.KeptChecks.Max()}};
    for (int e = 0; e < EndStateCount; ++e) {
        summary["at_end"][EndKeys[e]] = r.AtEnd[e];
    }
    // The fleet fields and the per-preset array appear only when there were fleet presets; preset
    // outcomes are plain counts, not spreads.
    if (!r.Presets.empty()) {
        summary["fleet"] = o.FleetPath;
        summary["fleet_mismatches"] = r.Mismatches;
        summary["presets"] = json::array();
        for (const auto& p : r.Presets) {
            json outcomes;
            for (int i = 0; i < OutcomeCount; ++i) {
                outcomes[Outcome_Key(static_cast<Outcome>(i))] = p.Outcomes[i];
            }
            summary["presets"].push_back({{"preset", p.Preset},
                                          {"vehicles", p.Vehicles},
                                          {"flips", p.Flips},
                                          {"outcomes", outcomes},
                                          {"needless_kills", p.NeedlessKills},
                                          {"lying_flipped_seconds", Seconds(p.LyingTicks, rate)},
                                          {"never_read", {{"flips", p.UnreadFlips},
                                                          {"lying_flipped_seconds", Seconds(p.UnreadLyingTicks, rate)}}}});
        }
    }
    // Starts as an empty object, so the key is present even when nothing lay flipped at the end;
    // only outcomes with a nonzero count are added.
    summary["lying_at_end"] = json::object();
    for (int i = 0; i < OutcomeCount; ++i) {
        if (r.LyingAtEnd[i] > 0) {
            summary["lying_at_end"][Outcome_Key(static_cast<Outcome>(i))] = r.LyingAtEnd[i];
        }
    }
    // Compact output (indent -1) without ASCII escaping. Invalid UTF-8 in names or paths is
    // replaced instead of throwing, and the trailing newline keeps one object per line.
    return summary.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace sim
