/*
 * Plays a grid of random matches over one to three settings and judges which grid point meets the
 * operator's targets. Parse_Sweep and Add_Sweep_Axis build the axes from "KEY=VALUES" text, with
 * at most 50 values an axis and 400 points in all. Run_Sweep expands every point into Seeds
 * matches, stored as point * seeds + seed offset, either in this process or each in an isolated
 * child that hands back CBOR bytes. Figure_Of, Judged_Of and Judge_Sweep turn those results into
 * figures, a cautious bound over the seeds, and a pick. Check_Pick then replays the pick on seeds
 * the sweep never used.
 */
#include "Sweep.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "Contract.h"
#include "INIClass.h"
#include "Isolated.h"
#include "Settings.h"
#include "Text.h"

namespace sim {
namespace {

// The cap on one axis's values: the list form refuses a 51st value, and the range form refuses a
// range whose count would pass 50.
constexpr std::size_t MaxValues = 50;

// Whether the setting of `key` (as the table spells it) is a whole number.
bool Whole_Key(const std::string& key)
{
    // A key the table does not know counts as not whole.
    const SettingSpec* setting = Setting_Named(key);
    return setting != nullptr && setting->Whole != nullptr;
}

// Appends to `values` from either a comma list or FROM..TO[:STEP], with STEP 1 when absent; false
// on any piece Parse_Finite refuses. For example, "1..2:0.25" gives 1, 1.25, 1.5, 1.75, 2.
bool Read_Values(const std::string& text, std::vector<double>& values)
{
    const std::size_t dots = text.find("..");
    if (dots == std::string::npos) {
        std::size_t start = 0;
        // The `<=` lets a piece that ends at the text's end, or an empty one after a trailing
        // comma, be read. After the last piece, comma equals size and start passes it.
        while (start <= text.size()) {
            const std::size_t comma = std::min(text.find(',', start), text.size());
            double value = 0;
            // The size test comes before the push, so exactly 50 values are accepted and the 51st
            // fails the whole text.
            if (!Parse_Finite(text.substr(start, comma - start), value) || values.size() == MaxValues) {
                return false;
            }
            values.push_back(value);
            start = comma + 1;
        }
        return true;
    }
    // The colon is searched only after the dots, so a step is read only from behind a range.
    const std::size_t colon = text.find(':', dots);
    double from = 0, to = 0, step = 1;
    if (!Parse_Finite(text.substr(0, dots), from) ||
        !Parse_Finite(text.substr(dots + 2, colon == std::string::npos ? std::string::npos : colon - dots - 2), to) ||
        (colon != std::string::npos && !Parse_Finite(text.substr(colon + 1), step)) || !(step > 0) || to < from ||
        (to - from) / step >= static_cast<double>(MaxValues)) {
        return false;
    }
    // Counted, not summed, so 0.1 steps do not drift past the end.
    const auto count = static_cast<int>(std::floor((to - from) / step + 1e-9)) + 1;
    for (int i = 0; i < count; ++i) {
        values.push_back(from + step * i);
    }
    return true;
}

// A fresh copy of `from`, since the host's settings class cannot be copied.
void Copy_Settings(const INIClass& from, INIClass& to)
{
    // Copies each entry's text through the listing view, section by section, into `to`, which
    // Run_Sweep hands in freshly made.
    for (const standin::IniSectionView& section : standin::Ini_Contents(from)) {
        for (const standin::IniEntryView& entry : section.Entries) {
            standin::Set_Ini_Value(to, section.Name, entry.Name, entry.Value);
        }
    }
}

}  // namespace

std::string Value_Text(const std::string& key, double value)
{
    return Whole_Key(key) ? fmt::format("{}", static_cast<long long>(value)) : fmt::format("{:g}", value);
}

// A point's values: "4" or "4, 0.5"; with `equals`, each with its key ("KEY = 4").
std::string Point_Text(const SweepSpec& spec, std::size_t point, const char* equals)
{
    // The values come in axis order, the order the axes were added.
    const std::vector<double> values = spec.Values_Of(point);
    std::string text;
    for (std::size_t a = 0; a < spec.Axes.size(); ++a) {
        const std::string& key = spec.Axes[a].Key;
        text += (a == 0 ? "" : ", ") + (equals != nullptr ? key + equals : std::string()) + Value_Text(key, values[a]);
    }
    return text;
}

// Reads one axis from "KEY=VALUES". The key is stored in the table's own spelling, so later
// comparisons and the INI writes use that spelling whatever case the user typed.
text::Expected<SweepSpec> Parse_Sweep(const std::string& text)
{
    SweepSpec spec;
    spec.Axes.emplace_back();
    SweepAxis& axis = spec.Axes.back();
    const std::size_t equals = text.find('=');
    // With no '=', the whole text is taken as the key; when that key is known, the missing '='
    // fails at the values check below.
    const std::string key = text.substr(0, std::min(equals, text.size()));
    const SettingSpec* setting = Setting_Named(key);  // the host reads keys in any case
    if (setting == nullptr) {
        return text::Failure("--sweep takes " + Keys_Text(" or ") + ", not '" + key + "'");
    }
    axis.Key = setting->Key;
    if (equals == std::string::npos || !Read_Values(text.substr(equals + 1), axis.Values)) {
        return text::Failure(fmt::format("--sweep {}: give the values as FROM..TO, FROM..TO:STEP or V1,V2,... (at most {}), not '{}'",
                            axis.Key, MaxValues, text));
    }
    for (double value : axis.Values) {
        // An integral value outside int's range fails as well, since the plug-in holds whole
        // settings as int.
        const bool whole = value == std::floor(value) && value >= std::numeric_limits<int>::min() &&
                           value <= std::numeric_limits<int>::max();
        if (Whole_Key(axis.Key) && !whole) {
            // An integral value too big for int is printed with {:.0f}, so the message shows all
            // its digits rather than an exponent.
            return text::Failure(fmt::format("--sweep {}: {} is not a whole number from {} to {}, as the plug-in holds them", axis.Key,
                                value == std::floor(value) ? fmt::format("{:.0f}", value) : fmt::format("{:g}", value),
                                std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
        }
    }
    return spec;
}

}  // namespace sim

// A match's result as a child process hands it to its parent: every figure but the options,
// which the parent holds (and the settings objects of the reloads played, which no report reads).
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(SettingsValues, CheckInterval, ChecksCount, ScriptCheckingInterval)

namespace sim {

// These field lists let the result fields below go through get_to and to_json; the macros must
// name every member a child has to hand back.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(HeldSettings, Values, DontFlipKill, RotateUpwards)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Distribution, Values, Count, Sum)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Decided, Tick, Duration, What)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(RandomResult::PresetFigures, Preset, Vehicles, Flips, Outcomes, NeedlessKills, LyingTicks,
                                   UnreadFlips, UnreadLyingTicks, KillableFlips, KillableLyingTicks, ToKill)

void to_json(nlohmann::json& j, const TimedSettings& t) { j = nlohmann::json{{"Time", t.Time}, {"Tick", t.Tick}, {"Path", t.Path}}; }
// Only time, tick and path travel in the bytes; Ini is set to null, so a loaded reload never holds
// a settings object.
void from_json(const nlohmann::json& j, TimedSettings& t)
{
    j.at("Time").get_to(t.Time);
    j.at("Tick").get_to(t.Tick);
    j.at("Path").get_to(t.Path);
    t.Ini = nullptr;
}

namespace {

// The figures of RandomResult by name; a field added there and not here fails the sweep tests
// that compare --jobs 2 with --jobs 1. A sweep keeps no timeline (Timeline, ScanTicks).
#define VELTRASK_RESULT_FIELDS(X)                                                                                              \
    X(Start) X(Changes) X(Presets) X(InForceAfter) X(Kinds) X(KindEmpty) X(OrdinaryLeftOut) X(Mismatches) X(Flips)            \
    X(KillableFlips) X(KillableLyingTicks) X(Outcomes) X(ToKill) X(WouldHaveRecovered) X(KeptChecks) X(HighestLift)           \
    X(RightedTiltMin) X(RightedTiltMax) X(AtEnd) X(LyingAtEnd) X(WallSeconds)

// Each field is stored under its own name in a JSON object and encoded as CBOR. The std::string
// carries raw bytes, zero bytes included, not text.
std::string Result_Bytes(const RandomResult& r)
{
    nlohmann::json j;
#define VELTRASK_SAVE(field) j[#field] = r.field;
    VELTRASK_RESULT_FIELDS(VELTRASK_SAVE)
#undef VELTRASK_SAVE
    const std::vector<std::uint8_t> bytes = nlohmann::json::to_cbor(j);
    return std::string(bytes.begin(), bytes.end());
}

// The result handed back by a child, into `r` (whose options the caller has set); false when the
// bytes are not one.
bool Result_From(const std::string& bytes, RandomResult& r)
{
    // strict=true requires the bytes to be exactly one CBOR value, and allow_exceptions=false
    // turns a parse failure into a discarded value instead of a throw.
    const nlohmann::json j = nlohmann::json::from_cbor(bytes, true, false);
    if (j.is_discarded() || !j.is_object()) {
        return false;
    }
// A missing field rejects the result, but fields already loaded stay in `r`.
#define VELTRASK_LOAD(field)                                                                                                    \
    if (!j.contains(#field)) {                                                                                                 \
        return false;                                                                                                          \
    }                                                                                                                          \
    j.at(#field).get_to(r.field);
    VELTRASK_RESULT_FIELDS(VELTRASK_LOAD)
#undef VELTRASK_LOAD
    return true;
}

}  // namespace

// Plays Points() times seeds matches. With 3 seeds, run 7 is point 7 / 3 = 2 with seed Seed + 7 %
// 3 = Seed + 1, so each point's seeds sit next to each other, the layout Worst_Of, Judged_Of and
// Rank_Of index by.
text::Status Run_Sweep(const standin::PluginFile& plugin, const RandomOptions& base, const SweepSpec& spec, std::FILE* err,
                       std::vector<RandomResult>& results, const Played& played)
{
    results.clear();
    // A seed count below 1 counts as one seed.
    const std::size_t seeds = static_cast<std::size_t>(std::max(spec.Seeds, 1));
    std::vector<RandomOptions> runs;
    for (std::size_t run = 0; run < spec.Points() * seeds; ++run) {
        const std::size_t point = run / seeds;
        const std::vector<double> values = spec.Values_Of(point);
        RandomOptions options = base;
        options.Seed = base.Seed + run % seeds;
        options.Progress = false;
        options.KeepTimeline = false;
        // The point's values in every settings event: at the start and in each reload, which
        // would otherwise hand the plug-in the file's own values again.
        const auto swept = [&](const INIClass* from) {
            // A fresh object per settings event, so no two runs or events share one. It starts
            // empty when the base has no settings, and holds then only the swept keys.
            auto ini = std::make_shared<INIClass>();
            if (from != nullptr) {
                Copy_Settings(*from, *ini);
            }
            for (std::size_t a = 0; a < spec.Axes.size(); ++a) {
                const std::string& key = spec.Axes[a].Key;
                // Overwrites the file's value for each swept key in SETTINGS_SECTION with the same
                // text Point_Settings reports.
                standin::Set_Ini_Value(*ini, SETTINGS_SECTION, key.c_str(), Value_Text(key, values[a]).c_str());
            }
            return ini;
        };
        options.Settings = swept(base.Settings.get());
        for (TimedSettings& reload : options.Reloads) {
            reload.Ini = swept(reload.Ini.get());
        }
        runs.push_back(std::move(options));
    }
    results.resize(runs.size());
    // In this process the runs go in order and stop at the first failure. `played` sees each
    // finished run with its point index.
    if (spec.Jobs <= 1 || runs.size() <= 1) {
        for (std::size_t run = 0; run < runs.size(); ++run) {
            if (text::Status playing = Play_Random(plugin, runs[run], {}, results[run], err); !playing) {
                return playing;
            }
            if (played) {
                played(run / seeds, results[run]);
            }
        }
        return {};
    }
    // Each match in a child of its own, its result handed back as bytes; a child that cannot load
    // the plug-in says why on its way out.
    // The bytes begin with 'R' and the result, or 'E' and why the match was not played.
    std::string refused;
    bool garbled = false;
    // The first callback plays a run and fills `out`; the second receives that run's bytes and
    // fills results[run].
    const WatchedEnd end = Run_Isolated_Jobs(
        runs.size(), spec.Jobs,
        [&](std::size_t run, std::string& out) {
            RandomResult result;
            const text::Status playing = Play_Random(plugin, runs[run], {}, result, err);
            out = playing ? "R" + Result_Bytes(result) : "E" + playing.Error().Text();
            return 0;
        },
        [&](std::size_t run, std::string&& out) {
            // After the first refusal or garbled output, later outputs are dropped and `played` is
            // not called for them; the first refusal's text is the one reported.
            if (!refused.empty() || garbled) {
                return;
            }
            // The bytes carry no options, yet Figure_Of reads Options.Rate, so they are set here
            // before `played` or any judging sees the result.
            results[run].Options = runs[run];
            if (!out.empty() && out[0] == 'E') {
                refused = out.substr(1);
            } else if (out.empty() || out[0] != 'R' || !Result_From(out.substr(1), results[run])) {
                garbled = true;
            } else if (played) {
                played(run / seeds, results[run]);
            }
        },
        spec.Timeout);
    // Chosen in order: an abnormal end (its fault text, or else its status), then a child's
    // refusal, then unreadable bytes. Any of them clears every result, so a caller never gets a
    // partial grid.
    const std::string failed = end.Status != 0
                                   ? (end.Fault.empty() ? fmt::format("a match of the sweep ended with status {}", end.Status) : end.Fault)
                               : !refused.empty() ? refused
                               : garbled          ? "a match of the sweep handed back what is no result"
                                                  : std::string();
    if (!failed.empty()) {
        results.clear();
        return text::Failure(failed);
    }
    return {};
}

// Adds one axis to `spec`. It refuses a key already swept, a fourth axis, and a grid that would
// pass 400 points, in that order of checks.
text::Status Add_Sweep_Axis(const std::string& text, SweepSpec& spec)
{
    const text::Expected<SweepSpec> more = Parse_Sweep(text);
    if (!more) {
        return more.Error();
    }
    const SweepAxis& axis = more->Axes.front();
    for (const SweepAxis& had : spec.Axes) {
        if (had.Key == axis.Key) {
            return text::Failure("--sweep names " + axis.Key + " twice: give another setting for a grid");
        }
    }
    if (spec.Axes.size() >= 3) {
        return text::Failure("--sweep takes at most three settings, the plug-in's three numbers");
    }
    // Lists the existing axes' counts, so the message reads like "a grid of 20 x 10 x 3 settings".
    std::string sizes;
    for (const SweepAxis& had : spec.Axes) {
        sizes += std::to_string(had.Values.size()) + " x ";
    }
    if (spec.Points() * axis.Values.size() > 400) {
        return text::Failure(fmt::format("--sweep: a grid of {}{} settings is more than 400 points", sizes, axis.Values.size()));
    }
    spec.Axes.push_back(axis);
    return {};
}

// Gives each axis's key with the text written into the settings for that point, so reports show
// what the plug-in was handed.
std::vector<std::pair<std::string, std::string>> Point_Settings(const SweepSpec& spec, std::size_t point)
{
    const std::vector<double> values = spec.Values_Of(point);
    std::vector<std::pair<std::string, std::string>> settings;
    for (std::size_t a = 0; a < spec.Axes.size(); ++a) {
        settings.emplace_back(spec.Axes[a].Key, Value_Text(spec.Axes[a].Key, values[a]));
    }
    return settings;
}

// These names are also the spellings Parse_Target accepts.
const char* Figure_Name(Figure figure)
{
    switch (figure) {
    case Figure::Needless: return "needless";
    case Figure::Lost: return "lost";
    case Figure::Kill50: return "kill50";
    case Figure::Kill90: return "kill90";
    case Figure::Lying: return "lying";
    case Figure::Kills: return "kills";
    }
    return "?";
}

// With no presets, Needless, AtMost and Bound 5, this gives "needless<=5%". Presets are joined by
// commas in front of a colon.
std::string SweepTarget::Text() const
{
    std::string scope;
    for (const std::string& preset : Presets) {
        scope += (scope.empty() ? "" : ",") + preset;
    }
    const bool percent = What == Figure::Needless || What == Figure::Lost;
    return fmt::format("{}{}{}{:g}{}", scope.empty() ? "" : scope + ":", Figure_Name(What), AtMost ? "<=" : ">=", Bound,
                       percent ? "%" : Is_Time() ? " s" : "");
}

// The scope is everything before the first colon, split on commas; an empty name, as in
// ":kills>=1" or "a,,b:kills>=1", is refused. The operator must be "<=" or ">=".
text::Expected<SweepTarget> Parse_Target(const std::string& text)
{
    const text::Diagnostic refused = text::Failure(
        "--target takes [PRESET,...:]FIGURE<=BOUND or FIGURE>=BOUND, FIGURE one of needless (PERCENT%), lost (PERCENT%), "
        "kill50, kill90 or lying (SECONDS) and kills (COUNT), not '" + text + "'");
    SweepTarget target;
    std::string rest = text;
    const std::size_t colon = rest.find(':');
    if (colon != std::string::npos) {
        std::size_t start = 0;
        const std::string scope = rest.substr(0, colon);
        while (start <= scope.size()) {
            const std::size_t comma = std::min(scope.find(',', start), scope.size());
            const std::string preset = scope.substr(start, comma - start);
            if (preset.empty()) {
                return refused;
            }
            target.Presets.push_back(preset);
            start = comma + 1;
        }
        rest = rest.substr(colon + 1);
    }
    const std::size_t op = rest.find_first_of("<>");
    if (op == std::string::npos || op + 1 >= rest.size() || rest[op + 1] != '=') {
        return refused;
    }
    const std::string name = rest.substr(0, op);
    bool known = false;
    // An unknown name leaves `known` false; parsing goes on and is refused at the end.
    for (Figure figure : {Figure::Needless, Figure::Lost, Figure::Kill50, Figure::Kill90, Figure::Lying, Figure::Kills}) {
        if (name == Figure_Name(figure)) {
            target.What = figure;
            known = true;
        }
    }
    target.AtMost = rest[op] == '<';
    std::string number = rest.substr(op + 2);
    const bool percent = target.What == Figure::Needless || target.What == Figure::Lost;
    // For shares, a trailing % is stripped, and a bare bound above 1 is taken as percent, so
    // "lost<=5" means 5%. A bare bound in (0, 1], such as "needless<=0.5", is refused with the
    // hint, while "needless<=0.5%" is accepted.
    if (percent && !number.empty() && number.back() == '%') {
        number.pop_back();
    } else if (double bare = 0; percent && known && Parse_Finite(number, bare) && bare > 0 && bare <= 1) {
        // A bare bound is that many percent; needless<=0.1 could as well mean a tenth, and was once
        // taken, in silence, as 0.1%.
        return text::Failure(fmt::format("--target {}: {} is a percent, and a bound of {} may mean {}% or a share "
                                         "of {:g}%: write it with the % sign",
                                         text, target.What == Figure::Needless ? "needless" : "lost", number, number, bare * 100));
    } else if (target.Is_Time() && number.size() > 1 && number.back() == 's') {
        // The size test keeps a lone "s" from being stripped to an empty number.
        number.pop_back();
    }
    // The bound must be finite and at least 0, and shares must be at most 100.
    if (!known || !Parse_Finite(number, target.Bound) || target.Bound < 0 || (percent && target.Bound > 100)) {
        return refused;
    }
    return target;
}

namespace {

// A figure's parts, summed over the presets in scope (or taken whole).
struct Parts
{
    std::int64_t Kills = 0, Needless = 0, Recovered = 0, Decided = 0, DecidedTicks = 0;
    Distribution ToKill;
};

// With no scope, the whole result's totals are taken. With a scope, the figures of the presets
// named in it are summed and their ToKill counts merged value by value; a scoped name with no
// figures in the result adds nothing.
Parts Parts_Of(const RandomResult& r, const SweepTarget& target)
{
    Parts p;
    if (target.Presets.empty()) {
        p.Kills = r.Kills();
        p.Needless = r.WouldHaveRecovered.Count;
        p.Recovered = r.Outcomes[RecoveredAlone].Count;
        p.Decided = r.KillableFlips;
        p.DecidedTicks = r.KillableLyingTicks;
        p.ToKill = r.ToKill;
        return p;
    }
    for (const RandomResult::PresetFigures& figures : r.Presets) {
        if (std::find(target.Presets.begin(), target.Presets.end(), figures.Preset) == target.Presets.end()) {
            continue;
        }
        p.Kills += figures.Outcomes[Killed] + figures.Outcomes[KilledAfterReflip];
        p.Needless += figures.NeedlessKills;
        p.Recovered += figures.Outcomes[RecoveredAlone];
        p.Decided += figures.KillableFlips;
        p.DecidedTicks += figures.KillableLyingTicks;
        for (const auto& [ticks, count] : figures.ToKill.Values) {
            p.ToKill.Values[ticks] += count;
            p.ToKill.Count += count;
            p.ToKill.Sum += ticks * count;
        }
    }
    return p;
}

}  // namespace

// Times are ticks divided by Options.Rate. At Rate 30, a kill50 of 90 ticks is 3 s, and lying of
// 600 ticks over 4 decided flips is 5 s per flip. A share with an empty whole is 0.
double Figure_Of(const RandomResult& result, const SweepTarget& target)
{
    const Parts p = Parts_Of(result, target);
    const double rate = result.Options.Rate;
    const auto share = [](std::int64_t part, std::int64_t whole) {
        return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
    };
    switch (target.What) {
    case Figure::Needless: return share(p.Needless, p.Kills);
    case Figure::Lost: return share(p.Needless, p.Needless + p.Recovered);
    case Figure::Kill50: return static_cast<double>(p.ToKill.Quantile(0.5)) / rate;
    case Figure::Kill90: return static_cast<double>(p.ToKill.Quantile(0.9)) / rate;
    case Figure::Lying: return p.Decided == 0 ? 0.0 : static_cast<double>(p.DecidedTicks) / rate / static_cast<double>(p.Decided);
    case Figure::Kills: return static_cast<double>(p.Kills);
    }
    return 0;
}

// The least favourable value over the point's seeds: the highest for an at-most target, the lowest
// for an at-least one. With no results for the point it stays at the infinite start value.
double Worst_Of(const SweepSpec& spec, const std::vector<RandomResult>& results, std::size_t point, const SweepTarget& target)
{
    const std::size_t seeds = static_cast<std::size_t>(std::max(spec.Seeds, 1));
    double worst = target.AtMost ? -HUGE_VAL : HUGE_VAL;
    for (std::size_t k = 0; k < seeds && point * seeds + k < results.size(); ++k) {
        const double value = Figure_Of(results[point * seeds + k], target);
        worst = target.AtMost ? std::max(worst, value) : std::min(worst, value);
    }
    return worst;
}

namespace {

// Student's t at 95%, one-sided, for 1 to 30 degrees of freedom; the normal's beyond.
double T95(std::size_t freedom)
{
    static constexpr double table[] = {6.314, 2.920, 2.353, 2.132, 2.015, 1.943, 1.895, 1.860, 1.833, 1.812,
                                       1.796, 1.782, 1.771, 1.761, 1.753, 1.746, 1.740, 1.734, 1.729, 1.725,
                                       1.721, 1.717, 1.714, 1.711, 1.708, 1.706, 1.703, 1.701, 1.699, 1.697};
    // Zero degrees of freedom gives an infinite factor; Judged_Of never asks for it, since it
    // needs two values.
    return freedom == 0 ? HUGE_VAL : freedom <= 30 ? table[freedom - 1] : 1.645;
}

}  // namespace

// Bounds what one more match at this point might give: mean ± t · s · √(1 + 1/n) over the seeds.
// For example, the values 2 and 4 have mean 3 and s ≈ 1.414; with t = 6.314 for 1 degree of
// freedom, reach ≈ 6.314 · 1.414 · 1.225 ≈ 10.94, so an at-most figure is judged about 13.94. One
// seed gives its value as is.
double Judged_Of(const SweepSpec& spec, const std::vector<RandomResult>& results, std::size_t point, const SweepTarget& target)
{
    const std::size_t seeds = static_cast<std::size_t>(std::max(spec.Seeds, 1));
    std::vector<double> values;
    for (std::size_t k = 0; k < seeds && point * seeds + k < results.size(); ++k) {
        values.push_back(Figure_Of(results[point * seeds + k], target));
    }
    const double worst = Worst_Of(spec, results, point, target);
    if (values.size() < 2) {
        return worst;
    }
    const double n = static_cast<double>(values.size());
    double mean = 0;
    for (double v : values) {
        mean += v / n;
    }
    double squares = 0;
    for (double v : values) {
        squares += (v - mean) * (v - mean);
    }
    const double reach = T95(values.size() - 1) * std::sqrt(squares / (n - 1)) * std::sqrt(1 + 1 / n);
    // Within what the figure can be: a share is 0 to 100%, a time or a count not below 0.
    const bool share = target.What == Figure::Needless || target.What == Figure::Lost;
    // The judged value is never milder than the worst seed seen, even when the clamp to 0 or 100
    // would pull it below.
    return target.AtMost ? std::max(worst, std::min(mean + reach, share ? 100.0 : HUGE_VAL))
                         : std::min(worst, std::max(mean - reach, 0.0));
}

namespace {

// How far a value lies past its target's bound, relative to the bound; 0 when it meets it.
double Excess(const SweepTarget& target, double value)
{
    // For example, bound 5 and value 6 give 0.2. A bound of 0 divides by 1e-9, so any miss of it
    // counts as very far.
    if (target.Met_By(value)) {
        return 0;
    }
    return std::fabs(value - target.Bound) / std::max(target.Bound, 1e-9);
}

// The mean over the point's seeds of the figure the pick minimises.
double Rank_Of(const SweepSpec& spec, const std::vector<RandomResult>& results, std::size_t point, const SweepTarget& rank)
{
    // Counts only the results that exist, so a short result list averages fewer seeds.
    const std::size_t seeds = static_cast<std::size_t>(std::max(spec.Seeds, 1));
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t k = 0; k < seeds && point * seeds + k < results.size(); ++k, ++n) {
        sum += Figure_Of(results[point * seeds + k], rank);
    }
    return n == 0 ? 0.0 : sum / static_cast<double>(n);
}

}  // namespace

// A point's excess is its largest over all targets; zero means it holds every one (with no
// targets, every point holds). With no point holding, the pick is the first point of least excess.
SweepVerdict Judge_Sweep(const SweepSpec& spec, const std::vector<RandomResult>& results, const std::vector<SweepTarget>& targets)
{
    SweepVerdict verdict;
    verdict.Targets = targets;
    SweepTarget rank;
    // The pick among holding points minimises mean lying time, or the needless share when every
    // target is already a time figure.
    rank.What = std::all_of(targets.begin(), targets.end(), [](const SweepTarget& t) { return t.Is_Time(); }) ? Figure::Needless
                                                                                                             : Figure::Lying;
    double closest = HUGE_VAL;
    for (std::size_t point = 0; point < spec.Points(); ++point) {
        double excess = 0;
        for (const SweepTarget& target : targets) {
            excess = std::max(excess, Excess(target, Judged_Of(spec, results, point, target)));
        }
        if (excess == 0) {
            verdict.Holding.push_back(point);
        } else if (excess < closest) {
            closest = excess;
            verdict.Pick = point;
        }
    }
    for (std::size_t point : verdict.Holding) {
        // The first holding point replaces any earlier pick; a later one replaces it only with a
        // strictly smaller rank.
        if (point == verdict.Holding.front() || Rank_Of(spec, results, point, rank) < Rank_Of(spec, results, verdict.Pick, rank)) {
            verdict.Pick = point;
        }
    }
    return verdict;
}

// Replays the pick on `seeds` fresh matches, and each of them must meet every target on its own,
// not through Judged_Of's bound. When `seeds` is 0 or below, Fresh stays empty and FreshHolds
// true.
text::Status Check_Pick(const standin::PluginFile& plugin, const RandomOptions& base, const SweepSpec& spec, int seeds,
                        SweepVerdict& verdict, std::FILE* err)
{
    verdict.Fresh.clear();
    verdict.FreshHolds = true;
    if (seeds <= 0) {
        return {};
    }
    // The pick alone, as a sweep of one point, from the first seed the sweep never played.
    SweepSpec pick = spec;
    const std::vector<double> values = spec.Values_Of(verdict.Pick);
    for (std::size_t a = 0; a < pick.Axes.size(); ++a) {
        // One value per axis makes a grid of one point, whose Values_Of(0) are the pick's values;
        // Jobs and Timeout carry over from the sweep.
        pick.Axes[a].Values = {values[a]};
    }
    pick.Seeds = seeds;
    RandomOptions fresh = base;
    // The sweep used seeds Seed to Seed + Seeds - 1, so with Seed 1 and 5 seeds the fresh ones
    // start at 6.
    fresh.Seed = base.Seed + static_cast<std::uint64_t>(std::max(spec.Seeds, 1));
    if (text::Status played = Run_Sweep(plugin, fresh, pick, err, verdict.Fresh); !played) {
        return played;
    }
    for (const RandomResult& result : verdict.Fresh) {
        for (const SweepTarget& target : verdict.Targets) {
            verdict.FreshHolds = verdict.FreshHolds && target.Met_By(Figure_Of(result, target));
        }
    }
    return {};
}

}  // namespace sim
