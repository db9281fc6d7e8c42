// veltrask-sim: a headless game server that loads the plug-in the way the host does and shows
// what it does with a set of settings.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "Check.h"
#include "Fleet.h"
#include "Host.h"
#include "PluginLoader.h"
#include "Progress.h"
#include "Isolated.h"
#include "INIClass.h"
#include "Match.h"
#include "Output.h"
#include "Play.h"
#include "Random.h"
#include "Report.h"
#include "Scenario.h"
#include "Settings.h"
#include "SettingsCache.h"
#include "SettingsFile.h"
#include "Sweep.h"
#include "Text.h"

namespace {

// The plug-in built beside this program, or installed with it (bin/ and lib/veltrask/).
std::string Default_Plugin()
{
#if defined(__EMSCRIPTEN__)
    // The browser build carries its plug-in inside the program, so it names that one rather than a
    // file beside it.
    return standin::Built_In_Plugin;
#else
    char path[4096];
    // readlink writes no terminating zero, so one byte is kept back and the string is built from
    // the count it returns rather than read up to a zero.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    // When the program's own path cannot be read (readlink gives -1 on error), the library is
    // looked for in the working directory instead.
    if (n <= 0) {
        return "./libveltrask.so";
    }
    const std::string exe(path, static_cast<std::size_t>(n));
    // The folder keeps its trailing slash, so names are appended directly: /opt/v/bin/veltrask-sim
    // gives /opt/v/bin/. With no slash at all, rfind gives npos, npos + 1 wraps to 0, and the
    // folder is empty.
    const std::string folder = exe.substr(0, exe.rfind('/') + 1);
    const std::string beside = folder + "libveltrask.so";
    const std::string installed = folder + "../lib/veltrask/libveltrask.so";
    // The installed copy is taken only when nothing is beside the program and it exists; in every
    // other case, neither file included, the path beside the program is returned, so opening it
    // later names that path in its error.
    return access(beside.c_str(), F_OK) != 0 && access(installed.c_str(), F_OK) == 0 ? installed : beside;
#endif
}

// Says the message on standard error under the program's name, after sim::Printable, and returns
// 2, the error status, so that callers can write return Fail(...).
int Fail(const std::string& message)
{
    std::fprintf(stderr, "veltrask-sim: %s\n", sim::Printable(message).c_str());
    return 2;
}

// Exit status `status`, unless what was written to standard output was lost (a full disk, a
// closed pipe): then 2, with the reason, since a lost report is no success.
int Finish(int status)
{
    // A write to standard output may fail only when its buffer is written out, so success is
    // decided after the flush and not when the report was printed.
    if (const text::Status flushed = sim::Flush_Output(stdout, "the standard output"); !flushed) {
        return Fail(flushed.Error().Text());
    }
    return status;
}

// The settings files of this run: each read once, as the plug-in will see it, with what --check
// would say of it on standard error: the operator is about to watch the plug-in play it.
sim::SettingsCache& Settings_Files()
{
    // A function-local static, built on the first call: every reader of settings files in this run
    // (a scenario's own files, --settings, --reload) shares this one cache, and Random_Options
    // later asks it what it has said.
    static sim::SettingsCache files(stderr);
    return files;
}

// An operator's settings file named on the command line; null (the error said) when it cannot
// be read.
std::shared_ptr<INIClass> Load_Settings(const std::string& option, const std::string& path)
{
    // Only --check reads standard input; here "-" is refused before anything is read under that
    // name.
    if (path == "-") {
        Fail(option + " reads a file, not standard input");
        return nullptr;
    }
    // On failure the reason is said here, and null returned; callers only test for null and return
    // 2 without a second message.
    text::Expected<std::shared_ptr<INIClass>> ini = Settings_Files().Read(path);
    if (!ini) {
        Fail(ini.Error().Text());
        return nullptr;
    }
    return *ini;
}

// A seed is a whole number from 0 to 2^64 - 1, written in decimal.
bool Parse_Seed(const std::string& text, std::uint64_t& seed)
{
    // Digits only, so strtoull never meets the leading space or sign it would otherwise accept (it
    // takes "-1" and wraps it to 2^64 - 1); 20 digits is the length of 18446744073709551615, so
    // anything longer cannot fit.
    if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    // errno is cleared because strtoull sets it only on overflow: 99999999999999999999 has 20
    // digits but returns ULLONG_MAX with ERANGE and is refused.
    errno = 0;
    char* end = nullptr;
    seed = std::strtoull(text.c_str(), &end, 10);
    return errno != ERANGE && *end == '\0';
}

// What the command line asked for.
struct Cli
{
    std::string Scenario;
    std::string ScenarioIfNone;  // tools/run's bundled scenario, played when no other is asked for
    // Computed when the Cli is built, so --help shows the path the run would load.
    std::string Plugin = Default_Plugin();
    std::string Settings;
    std::string Check;
    std::string Svg;
    std::string SummaryJson;
    // Kept as text, so that Parse_Seed can check the whole 64-bit range and the error can quote
    // exactly what was written.
    std::string Seed;
    // Stays empty unless given: Random_Options parses it only when set, so the defaults already in
    // Assumed stand otherwise.
    std::string RecoverTime;
    std::string Mix;
    std::string Fleet;
    std::vector<std::string> Sweeps;
    std::vector<std::string> Targets;
    std::string WriteSettings;
    int Jobs = 0;  // 0: one per core
    // Used only when a sweep has a target; without one the pick is never played again and the
    // count becomes 0.
    int CheckSeeds = 3;
    int Seeds = 1;
    std::vector<std::string> Reloads;
    bool Json = false;
    double PluginTimeout = 10;
    int Vehicles = 100;
    double Length = 600;
    int Rate = 30;
    // The random match's world, bound field by field to its options; Random_Options copies it
    // before parsing --recover-time and --mix into the copy.
    sim::World Assumed;
    sim::Limits Limits;
    // Options whose presence is asked about.
    CLI::Option* PluginOption = nullptr;
    // All null until Add_Options sets them, so it must run before anything calls count() on them.
    CLI::Option* SettingsOption = nullptr;
    CLI::Option* CheckOption = nullptr;
    CLI::Option* SvgOption = nullptr;
    CLI::Option* SummaryOption = nullptr;
    CLI::Option* RandomOption = nullptr;
    CLI::Option* LengthOption = nullptr;
    CLI::Option* JsonOption = nullptr;
    CLI::Option* SweepOption = nullptr;
};

// Every option here needs --random, so cli.RandomOption must already be set, as Add_Options does
// just before calling this.
void Add_Random_Options(CLI::App& app, Cli& cli)
{
    CLI::Option* random = cli.RandomOption;
    // The range is checked while parsing, and needs(random) makes the parser refuse --vehicles
    // given without --random.
    app.add_option("--vehicles", cli.Vehicles, "vehicles in a random match")->check(CLI::Range(1, 1000000))->needs(random)->capture_default_str();
    cli.LengthOption =
        app.add_option("--length", cli.Length, "seconds of game in a random match (1 to 1000000)")->needs(random)->capture_default_str();
    app.add_option("--rate", cli.Rate, "ticks per second in a random match")->check(CLI::Range(1, 1000))->needs(random)->capture_default_str();
    app.add_option("--flip-every", cli.Assumed.FlipEvery, "random match: mean seconds an upright vehicle stands before it flips")
        ->needs(random)->capture_default_str();
    app.add_option("--nose-down", cli.Assumed.NoseDown, "random match: share of flips that land a vehicle on its nose")
        ->needs(random)->capture_default_str();
    app.add_option("--recover-share", cli.Assumed.RecoverShare, "random match: share of flips that right themselves alone")
        ->needs(random)->capture_default_str();
    // default_str only shows the default in --help; the member stays empty and the world's own
    // defaults apply.
    app.add_option("--recover-time", cli.RecoverTime, "random match: seconds after the flip that they do, FROM..TO")
        ->type_name("FROM..TO")->needs(random)->default_str("0.5..12");
    // As with --recover-time, the shown default is text for --help only; an empty Mix leaves
    // Assumed's shares untouched.
    app.add_option("--mix", cli.Mix, "random match: shares of ordinary:turned-upright:exempt:mode-4 vehicles")
        ->type_name("O:R:E:M")->needs(random)->default_str("60:20:15:5");
    app.add_option("--fleet", cli.Fleet, "random match: your own presets and their shares, a line each (as in fleet.txt)")
        ->type_name("FILE")
        ->needs(random);
    app.add_option("--respawn", cli.Assumed.Respawn, "random match: seconds before a killed vehicle comes back")
        ->needs(random)->capture_default_str();
    // expected(1) with TakeAll: each --reload takes one value and every occurrence is kept, in
    // command-line order; Random_Options sorts them by time afterwards.
    app.add_option("--reload", cli.Reloads, "random match: hand the plug-in a settings file at a time, SECONDS=FILE (repeatable)")
        ->type_name("SECONDS=FILE")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->needs(random);
    // Kept, because --jobs, --seeds and --target below need it and so must be added after it.
    cli.SweepOption = app.add_option("--sweep", cli.Sweeps,
                   "random match once per value of a setting: KEY=FROM..TO[:STEP] or KEY=V1,V2,..., KEY one of " +
                       sim::Keys_Text(", ") + "; two or three times for a grid")
        ->type_name("KEY=VALUES")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->needs(random);
    // Kept so that Run_Scenario can refuse --summary-json given with a scenario.
    cli.SummaryOption = app.add_option("--summary-json", cli.SummaryJson, "random match: also write the report's figures as JSON")
                            ->type_name("FILE")
                            ->needs(random);
    // 0 in Cli.Jobs means not given; Run_Random then takes the processor count.
    app.add_option("--jobs", cli.Jobs, "sweep: play this many matches at once, each in a process of its own (default: one per "
                                       "core); the output is the same whatever the number")
        ->check(CLI::Range(1, 256))
        ->type_name("N")
        ->needs(cli.SweepOption);
    app.add_option("--seeds", cli.Seeds, "sweep: play each value with this many seeds (the seed, the seed + 1, ...) and show "
                                         "the spread")
        ->check(CLI::Range(1, 1000))
        ->needs(cli.SweepOption)
        ->capture_default_str();
    // Kept in a local: --write-settings and --check-seeds are accepted only together with a
    // --target.
    CLI::Option* target = app.add_option("--target", cli.Targets,
                                         "sweep: name the settings that meet [PRESET,...:]FIGURE<=BOUND (or >=) on every seed, "
                                         "FIGURE one of needless (% of kills), lost (% of flips that would have got up alone), "
                                         "kill50, kill90 (s from flip to kill), lying (s a decided flip lies), kills "
                                         "(repeatable: all must hold)")
                              ->type_name("TARGET")
                              ->expected(1)
                              ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
                              ->needs(cli.SweepOption);
    app.add_option("--write-settings", cli.WriteSettings,
                   "sweep with a target: write the settings file (--settings, untouched but for the swept values) with "
                   "the pick's values, when the pick holds")
        ->type_name("FILE")
        ->needs(target);
    app.add_option("--check-seeds", cli.CheckSeeds, "sweep with a target: play the pick again on this many seeds it never saw")
        ->check(CLI::Range(0, 1000))
        ->needs(target)
        ->capture_default_str();
}

// --random is added before Add_Random_Options, whose options all need it.
void Add_Options(CLI::App& app, Cli& cli)
{
    // The one positional argument: a second bare word is an extra, which Parse_Failure reports as
    // one argument too many.
    app.add_option("scenario", cli.Scenario, "scenario file to play (as default.scenario)")->type_name("FILE");
#if defined(__EMSCRIPTEN__)
    // The browser build plays its own plug-in in its own process, where nothing stands apart to
    // time a call; the options stay, so that the native command line runs here as written.
    const char* const plugin_help = "the plug-in to play: this build plays only the one built into it";
    const char* const timeout_help = "taken, and not watched: this build plays the plug-in in its own process";
#else
    const char* const plugin_help = "the plug-in library to load";
    const char* const timeout_help = "seconds one call into the plug-in may take before the run is stopped (0.1 to 86400)";
#endif
    // Hidden: for tools/run, which plays the bundled scenario when it is given no other.
    app.add_option("--scenario-if-none", cli.ScenarioIfNone)->group("");
    // capture_default_str makes --help show the path Default_Plugin found.
    cli.PluginOption = app.add_option("--plugin", cli.Plugin, plugin_help)->type_name("FILE")->capture_default_str();
    app.add_option("--plugin-timeout", cli.PluginTimeout, timeout_help)
        ->check(CLI::Range(0.1, 86400.0))
        ->capture_default_str();
    // When given, this file is added to what the scenario holds and handed first, in place of the
    // scenario's initial settings.
    cli.SettingsOption =
        app.add_option("--settings", cli.Settings, "settings file to use instead of the scenario's")->type_name("FILE");
    cli.CheckOption =
        app.add_option("--check", cli.Check, "check a settings file, print what the plug-in would do with it, and exit")
            ->type_name("FILE");
    cli.JsonOption = app.add_flag("--json", cli.Json, "one JSON object per line for every event, instead of the timeline");
    cli.SvgOption = app.add_option("--svg", cli.Svg,
                                   "also draw a chart into this file: a lane per object for a scenario, outcomes over time "
                                   "for a random match")
                      ->type_name("FILE");
    // The seed is bound as text and checked later by Parse_Seed, since a double or signed type
    // could not hold every seed up to 2^64 - 1.
    cli.RandomOption =
        app.add_option("--random", cli.Seed, "play a random match with this seed (0 to 2^64-1) instead of a scenario")
            ->type_name("SEED");
    // Called only now, when RandomOption is set.
    Add_Random_Options(app, cli);
    // A whole number of at least 1, written as the messages print it ("1e11" as well as
    // "100000000000"), and said plainly when it is not (CLI11's own range would print the largest
    // double in full).
    const CLI::Validator at_least_one(
        [](std::string& text) {
            double value = 0;
            // Refuses non-numbers, values below 1, fractions and anything above 9e18, which keeps
            // the value within a signed 64-bit count: "2.5" and "0" are refused, "1e11" passes.
            if (!sim::Parse_Finite(text, value) || value < 1 || value != std::floor(value) || value > 9e18) {
                return "takes a whole number from 1, not " + text;
            }
            // The text is rewritten for CLI11's own conversion that follows: "1e11" becomes
            // "100000000000"; the empty string returned means success.
            text = fmt::format("{:.0f}", value);
            return std::string();
        },
        "N >= 1");
    app.add_option("--max-ticks", cli.Limits.MaxTicks, "refuse a run of more ticks than this")
        ->transform(at_least_one)
        ->capture_default_str();
    app.add_option("--max-vehicle-ticks", cli.Limits.MaxVehicleTicks, "refuse a run of more ticks times objects than this")
        ->transform(at_least_one)
        ->capture_default_str();
    app.add_option("--max-list-steps", cli.Limits.MaxListSteps,
                   "refuse a run whose preset lookups could take more steps along the plug-in's lists than this")
        ->transform(at_least_one)
        ->capture_default_str();
    // The footer is printed below the option list in --help.
    app.footer("FILE may be - for standard input with --check, and for standard output with --svg and --summary-json "
               "(in place of the timeline or report).\n"
               "Exit status: 0 played (or --check found nothing), 1 --check has warnings, 2 an error, "
               "said on standard error; an output that cannot be written (a full disk, a reader gone) stops the run "
               "at once with 2.\n"
               "Scenarios: one statement a line (settings, length, rate, vehicle, object, at ...).\n"
               "Examples to start from (default.scenario, reload.scenario, settings.ini, fleet.txt) and the guide, "
               "README.txt, are installed in share/veltrask/ beside the program's bin/ (in the source tree: examples/ "
               "and README.md, whose \"Scenarios\" tells the scenario statements).");
}

// The files this run reads, which no output may replace.
std::vector<std::string> Inputs_Of(const Cli& cli, const sim::Scenario* scenario = nullptr)
{
    // Options not given add empty strings here. A reload with no '=' gives npos, and npos + 1
    // wraps to 0, so its whole text is taken as a path.
    std::vector<std::string> inputs{cli.Plugin, cli.Scenario, cli.Settings, cli.Fleet};
    for (const std::string& reload : cli.Reloads) {
        inputs.push_back(reload.substr(reload.find('=') + 1));
    }
    // A scenario names settings files of its own, and those are inputs as well.
    if (scenario != nullptr) {
        for (const sim::SettingsFile& file : scenario->SettingsFiles) {
            inputs.push_back(file.Path);
        }
    }
    return inputs;
}

// Writes `text` to `path` ("-": standard output); false with the error said.
bool Write_Output(const std::string& path, const std::string& text, const std::vector<std::string>& inputs)
{
    // The inputs are handed over with the text, and an error, whatever its cause, is said here
    // once.
    if (const text::Status written = sim::Write_File_Whole(path, text, inputs); !written) {
        Fail(written.Error().Text());
        return false;
    }
    return true;
}

// Writes the settings file with the pick's values to --write-settings; false with the error said.
bool Write_Pick(const Cli& cli, const sim::SweepSpec& sweep, std::size_t pick)
{
    // Stays empty without --settings: the file is then built from nothing but the pick's values.
    std::string original;
    // The original file is read again by name to be kept with only the swept values changed, which
    // standard input cannot give.
    if (cli.Settings == "-") {
        Fail("--write-settings writes the --settings file with the pick's values: it needs that file by name, not standard input");
        return false;
    }
    if (!cli.Settings.empty()) {
        text::Expected<std::string> read = text::Read_Text_File(cli.Settings);
        if (!read) {
            Fail(read.Error().Text());
            return false;
        }
        original = std::move(*read);
    }
    // The name handed on is the --settings file when there is one, else the output itself, for a
    // file built from nothing.
    const text::Expected<std::string> written =
        sim::Settings_With_Values(original, cli.Settings.empty() ? cli.WriteSettings : cli.Settings, sim::Point_Settings(sweep, pick));
    if (!written) {
        Fail(written.Error().Text());
        return false;
    }
    // Written through Write_Output with this run's inputs, like every other output.
    return Write_Output(cli.WriteSettings, *written, Inputs_Of(cli));
}

// The random match's options from the command line; false with the error said.
bool Random_Options(const Cli& cli, sim::RandomOptions& options)
{
    std::string error;
    // Parse_Seed writes straight into options.Seed, so the seed is set before any other option is
    // looked at.
    if (!Parse_Seed(cli.Seed, options.Seed)) {
        Fail("--random takes a seed from 0 to 18446744073709551615, not '" + cli.Seed + "'");
        return false;
    }
    // Checked only when --length was given, since the default 600 is in range; a NaN fails
    // isfinite, and "1e7" or "0.5" are refused with the text as written.
    if (cli.LengthOption->count() > 0 && !(std::isfinite(cli.Length) && cli.Length >= 1.0 && cli.Length <= 1e6)) {
        Fail(fmt::format("--length {} is not a number of seconds from 1 to 1000000", cli.LengthOption->as<std::string>()));
        return false;
    }
    // The world is copied first, and --recover-time and --mix parse into the copy, leaving cli
    // unchanged.
    options.Assumed = cli.Assumed;
    // Both parses run while the list is built, before either result is tested; the loop then
    // reports the first failure, recover time before mix.
    for (const text::Status& world : {cli.RecoverTime.empty() ? text::Status() : sim::Parse_Recover_Time(cli.RecoverTime, options.Assumed),
                                      cli.Mix.empty() ? text::Status() : sim::Parse_Mix(cli.Mix, options.Assumed)}) {
        if (!world) {
            Fail(world.Error().Text());
            return false;
        }
    }
    // Checked after both parses, so values from single options and from the two texts are judged
    // together.
    if (const text::Status world = sim::Check_World(options.Assumed); !world) {
        Fail(world.Error().Text());
        return false;
    }
    // A fleet names its own presets and shares, so it cannot be given together with a mix.
    if (!cli.Fleet.empty()) {
        if (!cli.Mix.empty()) {
            Fail("--fleet names the presets and their shares: no --mix");
            return false;
        }
        text::Expected<std::vector<sim::FleetPreset>> fleet = sim::Load_Fleet(cli.Fleet, options.Assumed);
        if (!fleet) {
            Fail(fleet.Error().Text());
            return false;
        }
        options.Fleet = *fleet;
        options.FleetPath = cli.Fleet;
    }
    options.Vehicles = cli.Vehicles;
    options.Length = cli.Length;
    options.Rate = cli.Rate;
    // A progress display only when standard error is a terminal.
    options.Progress = sim::Is_Terminal(STDERR_FILENO);
    if (!cli.Settings.empty()) {
        options.SettingsPath = cli.Settings;
        // A failed read has already been said inside Load_Settings, so only false is returned.
        options.Settings = Load_Settings("--settings", cli.Settings);
        if (options.Settings == nullptr) {
            return false;
        }
    }
    for (const std::string& reload : cli.Reloads) {
        const std::size_t equals = reload.find('=');
        double time = 0;
        // Refused: no '=', a time that is no finite number, a time outside 0 to the match's
        // length, or nothing after '='. With the default 600 s, "30=" and "700=a.ini" are refused,
        // "30=a.ini" passes.
        if (equals == std::string::npos || !sim::Parse_Finite(reload.substr(0, equals), time) ||
            !(time >= 0 && time <= cli.Length) || equals + 1 == reload.size()) {
            Fail(fmt::format("--reload takes SECONDS=FILE, within the match's {:g} s, not '{}'", cli.Length, reload));
            return false;
        }
        const std::string path = reload.substr(equals + 1);
        // The file is loaded while the entry is built; Due_Tick turns the time into the tick at
        // the given rate.
        sim::TimedSettings timed{time, sim::Due_Tick(time, cli.Rate), path, Load_Settings("--reload", path)};
        if (timed.Ini == nullptr) {
            return false;
        }
        options.Reloads.push_back(timed);
    }
    // A stable sort, so reloads at the same time keep their command-line order: two at 30 s are
    // handed over in the order written.
    std::stable_sort(options.Reloads.begin(), options.Reloads.end(),
                     [](const sim::TimedSettings& a, const sim::TimedSettings& b) { return a.Time < b.Time; });
    // Taken after every Load_Settings above, so it holds what was said of each file read so far.
    options.SettingsWarnings = Settings_Files().Said();
    return true;
}

// What one match with `plugin` costs a vehicle-tick, for the run bounds.
sim::RunCost Run_Cost(const standin::PluginFile& plugin)
{
    sim::RunCost cost;
    // A Windows DLL runs under emulation, so each vehicle-tick is counted at EmulatedFactor times
    // the cost of a native library.
    cost.Factor = plugin.Is_Windows_Dll() ? sim::EmulatedFactor : 1;
    return cost;
}

int Run_Random(const Cli& cli, const standin::PluginFile& plugin)
{
    // A match is either random or a scenario; a scenario given with --random is refused.
    if (!cli.Scenario.empty()) {
        return Fail("a random match takes no scenario");
    }
    sim::RandomOptions options;
    if (!Random_Options(cli, options)) {
        return 2;
    }
    options.Plugin = sim::Identify_Plugin(plugin);
    sim::SweepSpec sweep;
    const bool sweeping = !cli.Sweeps.empty();
    if (sweeping) {
        // The first --sweep sets the swept setting; each later one adds an axis, making a grid of
        // all combinations.
        const text::Expected<sim::SweepSpec> first = sim::Parse_Sweep(cli.Sweeps[0]);
        if (!first) {
            return Fail(first.Error().Text());
        }
        sweep = *first;
        for (std::size_t k = 1; k < cli.Sweeps.size(); ++k) {
            if (const text::Status grid = sim::Add_Sweep_Axis(cli.Sweeps[k], sweep); !grid) {
                return Fail(grid.Error().Text());
            }
        }
    }
    sweep.Seeds = cli.Seeds;
    // sysconf gives -1 on failure, and max keeps at least one job.
    sweep.Jobs = cli.Jobs > 0 ? cli.Jobs : static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
    sweep.Timeout = cli.PluginTimeout;
    std::vector<sim::SweepTarget> targets;
    // Each preset a target names must be in the fleet; with no --fleet the fleet is empty, so any
    // named preset is refused.
    for (const std::string& text : cli.Targets) {
        const text::Expected<sim::SweepTarget> parsed = sim::Parse_Target(text);
        if (!parsed) {
            return Fail(parsed.Error().Text());
        }
        for (const std::string& preset : parsed->Presets) {
            const bool known = std::any_of(options.Fleet.begin(), options.Fleet.end(),
                                           [&](const sim::FleetPreset& p) { return p.Preset == preset; });
            if (!known) {
                return Fail(fmt::format("--target {}: {} is no preset of {}", text, preset,
                                        options.Fleet.empty() ? std::string("the built-in mix (give --fleet)")
                                                              : "the fleet " + options.FleetPath));
            }
        }
        targets.push_back(*parsed);
    }
    // A sweep prints one table over many matches, which per-event JSON lines cannot carry.
    if (sweeping && cli.Json) {
        return Fail("--sweep prints a table of many matches: no --json");
    }
    const int check_seeds = targets.empty() ? 0 : cli.CheckSeeds;
    // Every match counts against the bounds: 5 values times 3 seeds plus 3 check seeds make 18
    // matches; without a sweep, 1.
    const double runs = sweeping ? static_cast<double>(sweep.Points()) * sweep.Seeds + check_seeds : 1.0;
    sim::RunCost cost = Run_Cost(plugin);
    cost.Matches = runs;
    cost.Presets = static_cast<double>(options.Fleet.size());
    // Checked before any match plays: the total ticks of all runs, the vehicles, the longest chain
    // along the plug-in's lists that the settings handed could make, and the cost per
    // vehicle-tick, against the --max-* limits.
    if (const text::Status within = sim::Within_Limits(static_cast<double>(sim::Ticks_Of(options.Length, options.Rate)) * runs,
                                                       options.Vehicles, sim::Longest_List_Chain(sim::Settings_Handed(options)),
                                                       cli.Limits, sweeping ? "this sweep" : "this random match", cost);
        !within) {
        return Fail(within.Error().Text());
    }
    // The report and the summary share standard output only when the summary goes elsewhere.
    const bool report = !cli.Json && cli.SummaryJson != "-" && cli.Svg != "-";
    if (sweeping) {
        std::vector<sim::RandomResult> results;
        // On a terminal, a bar of the matches done and the time left; elsewhere a line a match.
        const bool terminal = sim::Is_Terminal(STDERR_FILENO);
        // The matches the progress counts: points times seeds, without the check seeds played
        // after the judging.
        const double matches = static_cast<double>(sweep.Points()) * sweep.Seeds;
        sim::Progress progress(stderr, terminal, matches, "matches");
        double done = 0;
        // Called once per finished match, with its point in the sweep.
        const auto played = [&](std::size_t point, const sim::RandomResult& result) {
            done += 1;
            if (terminal) {
                progress.Set(done / matches, done);
                return;
            }
            std::fprintf(stderr, "%s\n",
                         fmt::format("veltrask-sim: {}, seed {} played in {:.2f} s", sim::Point_Text(sweep, point, " = "),
                                     result.Options.Seed, result.WallSeconds)
                             .c_str());
        };
        if (const text::Status swept = sim::Run_Sweep(plugin, options, sweep, stderr, results, played); !swept) {
            return Fail(swept.Error().Text());
        }
        progress.Done(done);
        // The pick is played again on fresh seeds only when the verdict already holds.
        sim::SweepVerdict verdict = sim::Judge_Sweep(sweep, results, targets);
        if (verdict.Holds()) {
            if (const text::Status checked = sim::Check_Pick(plugin, options, sweep, check_seeds, verdict, stderr); !checked) {
                return Fail(checked.Error().Text());
            }
        }
        // Null when there is no target, so the table, chart and summary show no verdict.
        const sim::SweepVerdict* judged = targets.empty() ? nullptr : &verdict;
        if (report) {
            sim::Print_Sweep(sweep, results, stdout, judged);
        }
        if (!cli.Svg.empty() && !Write_Output(cli.Svg, sim::Sweep_Chart(sweep, results, judged), Inputs_Of(cli))) {
            return 2;
        }
        if (!cli.SummaryJson.empty() && !Write_Output(cli.SummaryJson, sim::Sweep_Summary_Json(sweep, results, judged), Inputs_Of(cli))) {
            return 2;
        }
        // A target that no point meets, or a pick that misses it on fresh seeds, is no answer.
        const bool answered = judged == nullptr || (verdict.Holds() && verdict.FreshHolds);
        if (!cli.WriteSettings.empty()) {
            // Says why no file is written; the status is then 1 through answered.
            if (!answered) {
                std::fprintf(stderr, "veltrask-sim: %s not written: the sweep has no pick that holds\n", cli.WriteSettings.c_str());
            } else if (!Write_Pick(cli, sweep, verdict.Pick)) {
                return 2;
            }
        }
        // 1 tells a caller that the target was not met even though every output was written.
        return Finish(answered ? 0 : 1);
    }
    // Built in every case, but only heard by the match when --json asks for it.
    sim::JsonLines lines(stdout, &options.Plugin);
    std::vector<sim::Observer*> observers;
    if (cli.Json) {
        observers.push_back(&lines);
    }
    sim::RandomResult result;
    if (const text::Status played = sim::Play_Random(plugin, options, observers, result, stderr); !played) {
        return Fail(played.Error().Text());
    }
    // The max keeps the division finite when a match takes no measurable time.
    std::fprintf(stderr, "%s\n",
                 fmt::format("veltrask-sim: {} ticks with {} vehicles in {:.2f} s: {:.3g} vehicle-ticks/s",
                             sim::Ticks_Of(options.Length, options.Rate), options.Vehicles, result.WallSeconds,
                             static_cast<double>(sim::Ticks_Of(options.Length, options.Rate)) * options.Vehicles /
                                 std::max(result.WallSeconds, 1e-9))
                     .c_str());
    if (report) {
        sim::Print_Random_Report(result, stdout);
    }
    // The summary is written before the chart, each to its own file, and a failure of either stops
    // the run with 2.
    if (!cli.SummaryJson.empty() && !Write_Output(cli.SummaryJson, sim::Random_Summary_Json(result), Inputs_Of(cli))) {
        return 2;
    }
    if (!cli.Svg.empty() && !Write_Output(cli.Svg, sim::Match_Chart(result), Inputs_Of(cli))) {
        return 2;
    }
    return Finish(0);
}

int Run_Scenario(const Cli& cli, const standin::PluginFile& plugin)
{
    // With no scenario named, and none filled in from --scenario-if-none, there is nothing to
    // play.
    if (cli.Scenario.empty()) {
        return Fail("name a scenario to play (for instance examples/default.scenario), or use --random or --check");
    }
    // A scenario reports its figures through --json, so --summary-json is refused here.
    if (cli.SummaryOption->count() > 0) {
        return Fail("--summary-json sums up a random match; a scenario's figures are in --json");
    }
    text::Expected<sim::Scenario> loaded =
        sim::Load_Scenario(cli.Scenario, [](const std::string& path) { return Settings_Files().Read(path); });
    if (!loaded) {
        return Fail(loaded.Error().Text());
    }
    sim::Scenario& scenario = *loaded;
    if (!cli.Settings.empty()) {
        sim::SettingsFile file{cli.Settings, Load_Settings("--settings", cli.Settings)};
        if (file.Ini == nullptr) {
            return 2;
        }
        scenario.SettingsFiles.push_back(file);
        // The file is appended and made the initial one, so it is handed first while the
        // scenario's own files stay in the list.
        scenario.InitialSettings = static_cast<int>(scenario.SettingsFiles.size()) - 1;
    }
    // The bound counts spawned objects, each object added by the scenario, as the vehicles of the
    // run.
    const auto objects = std::count_if(scenario.Actions.begin(), scenario.Actions.end(),
                                       [](const sim::Action& a) { return a.Kind == sim::ActionKind::SpawnObject; });
    if (const text::Status within = sim::Within_Limits(static_cast<double>(sim::Ticks_Of(scenario.Length, scenario.Rate)),
                                                       static_cast<double>(objects),
                                                       sim::Longest_List_Chain(sim::Settings_Handed(scenario)), cli.Limits,
                                                       "this scenario", Run_Cost(plugin));
        !within) {
        return Fail(cli.Scenario + ": " + within.Error().Text());
    }
    sim::PlayOptions options;
    options.Json = cli.Json;
    options.Progress = sim::Is_Terminal(STDERR_FILENO);
    options.Chart = !cli.Svg.empty();
    std::string chart;
    // A chart sent to standard output takes the timeline's place there.
    if (const text::Status told = sim::Tell_Scenario(scenario, plugin, options, cli.Svg == "-" ? nullptr : stdout, stderr, chart);
        !told) {
        return Fail(told.Error().Text());
    }
    // The chart is written only after the whole scenario has been told, and nothing is written if
    // telling it failed.
    return !cli.Svg.empty() && !Write_Output(cli.Svg, chart, Inputs_Of(cli, &scenario)) ? 2 : Finish(0);
}

}  // namespace

namespace {

// A fault inside a DLL under the emulated processor ends the run: the host could not go on
// either. It happens inside the match's own process, which its watcher then reports.
// The option an unknown one was most likely meant to be ("--vehicles" for "--vehicle"), or "".
std::string Closest_Option(const CLI::App& app, std::string written)
{
    // Drops any "=value" and the leading dashes: "--vehicle=5" becomes "vehicle"; a name of dashes
    // only is kept as written.
    written = written.substr(0, written.find('='));
    const std::string bare = written.substr(written.find_first_not_of('-') == std::string::npos ? 0 : written.find_first_not_of('-'));
    std::string best;
    // A name is offered only if strictly closer than max(2, length / 4) + 1 edits: for "vehicle"
    // (7 letters) 2 edits at most, so "--vehicles", 1 edit away, is offered.
    std::size_t best_distance = std::max<std::size_t>(2, bare.size() / 4) + 1;
    for (const CLI::Option* option : app.get_options()) {
        // Options with an empty group are hidden, like --scenario-if-none, and are never offered.
        if (option->get_group().empty()) {
            continue;
        }
        for (const std::string& name : option->get_lnames()) {
            const std::size_t distance = sim::Edit_Distance(bare, name);
            // Strictly less, so between two names equally close the first found is kept.
            if (distance < best_distance) {
                best_distance = distance;
                best = "--" + name;
            }
        }
    }
    return best;
}

// The parser's refusal in this program's words.
std::string Parse_Failure(const CLI::App& app, const CLI::ParseError& error)
{
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        const std::vector<std::string> extras = app.remaining();
        // An extra that starts with '-' and is longer than "-" reads as an unknown option;
        // anything else is a second scenario file.
        if (!extras.empty() && extras.front().size() > 1 && extras.front()[0] == '-') {
            const std::string closest = Closest_Option(app, extras.front());
            return fmt::format("there is no option {}{}", extras.front().substr(0, extras.front().find('=')),
                               closest.empty() ? std::string(" (--help lists the options)") : " (did you mean " + closest + "?)");
        }
        if (!extras.empty()) {
            return fmt::format("'{}' is one argument too many: one scenario file is played at a time (--help lists the options)",
                               extras.front());
        }
    }
    if (dynamic_cast<const CLI::ConversionError*>(&error) != nullptr) {
        // "Could not convert: --length = 1h"
        const std::string what = error.what();
        // The option's name and value are cut from the parser's own message; when its form does
        // not match, the message is passed on as it is.
        const std::size_t name_at = what.find("--");
        const std::size_t equals = what.find(" = ", name_at == std::string::npos ? 0 : name_at);
        if (name_at != std::string::npos && equals != std::string::npos) {
            const std::string name = what.substr(name_at, equals - name_at);
            const std::string value = what.substr(equals + 3);
            const CLI::Option* option = app.get_option_no_throw(name);
            const std::string type = option == nullptr ? std::string() : option->get_type_name();
            // rfind(x, 0) == 0 tests for a prefix: "FLOAT" reads as a number, "INT" or "UINT" as a
            // whole number, any other type name is quoted as a form.
            const std::string takes = type.rfind("FLOAT", 0) == 0 ? "a number"
                                      : type.rfind("INT", 0) == 0 || type.rfind("UINT", 0) == 0 ? "a whole number"
                                                                                               : "a value of the form " + type;
            return fmt::format("{} takes {}, not '{}' (--help says what each option takes)", name, takes, value);
        }
    }
    // Any other refusal is the parser's own words, with a pointer to --help.
    return std::string(error.what()) + " (--help lists the options)";
}

// A DLL's fault ends the match here, said once with what the DLL was asked to do: its text
// (names read from inside the DLL among it) escaped as every other, and the watcher told that
// the host, not the plug-in, ended the process.
void On_Dll_Fault(const std::string& fault)
{
    // Names what the DLL was asked to do, if anything, after the fault.
    const std::string doing = sim::Plugin_Doing();
    std::fprintf(stderr, "veltrask-sim: %s\n", sim::Printable(doing.empty() ? fault : fault + "; " + doing).c_str());
    // Flushed by hand, since _Exit below need not flush open streams.
    std::fflush(stderr);
    standin::End_Plugin_Calls();
    // _Exit ends the process at once with 2, running no static destructors or exit handlers.
    std::_Exit(2);
}

}  // namespace

int main(int argc, char** argv)
{
    // Called first, before anything could write.
    sim::Guard_Outputs();
    // Set up before any plug-in code can run, so a fault in a DLL always ends through
    // On_Dll_Fault.
    standin::On_Guest_Fault(On_Dll_Fault);
    CLI::App app{"veltrask-sim: plays the Veltrask plug-in in a headless game server, to show what your settings do",
                 "veltrask-sim"};
    // The string concatenation needs VELTRASK_VERSION to be a string literal when this program is
    // built.
    app.set_version_flag("--version", "veltrask-sim " VELTRASK_VERSION);
    Cli cli;
    Add_Options(app, cli);
    try {
        // Help and version arrive as exceptions, and each is written to standard output as any
        // output is, so that a failed write still says why.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        // Written as any output is, so that a failure says why.
        return Write_Output("-", app.help(), {}) ? Finish(0) : 2;
    } catch (const CLI::CallForVersion& e) {
        return Write_Output("-", std::string(e.what()) + "\n", {}) ? Finish(0) : 2;
    } catch (const CLI::ParseError& e) {
        return Fail(Parse_Failure(app, e));
    }
    // The bundled scenario is used only when neither a scenario, --check nor --random was asked
    // for.
    if (cli.Scenario.empty() && cli.CheckOption->count() == 0 && cli.RandomOption->count() == 0) {
        cli.Scenario = cli.ScenarioIfNone;
    }
    // An option given an empty value, such as --svg "", would otherwise pass as if not given at
    // all.
    for (auto* option : {cli.SettingsOption, cli.CheckOption, cli.SvgOption, cli.SummaryOption}) {
        if (option->count() > 0 && option->as<std::string>().empty()) {
            return Fail(option->get_name() + " needs a file name");
        }
    }
    for (const std::string& sweep : cli.Sweeps) {
        if (sweep.empty()) {
            return Fail("--sweep needs KEY=VALUES");
        }
    }
    // --check plays no plug-in and exits before the plug-in file is opened.
    if (cli.CheckOption->count() > 0) {
        // The check reads the file as the host hands it over, and plays no plug-in: a plug-in
        // named with it would be one the operator expects to be asked, and it is not.
        if (!cli.Scenario.empty() || cli.RandomOption->count() > 0 || cli.SvgOption->count() > 0 ||
            cli.SettingsOption->count() > 0 || cli.PluginOption->count() > 0) {
            return Fail("--check takes the settings file alone (and --json): no scenario, --random, --settings, --svg or "
                        "--plugin (the check plays no plug-in: every build reads settings files alike)");
        }
        const text::Expected<int> warnings = sim::Check_Settings(cli.Check, stdout, cli.Json);
        if (!warnings) {
            return Fail(warnings.Error().Text());
        }
        // 0 when the check found nothing, 1 when it warned.
        return Finish(*warnings == 0 ? 0 : 1);
    }
    // Standard output carries one output: the timeline or report, or else the one named "-".
    if ((cli.Json ? 1 : 0) + (cli.Svg == "-" ? 1 : 0) + (cli.SummaryJson == "-" ? 1 : 0) > 1) {
        return Fail("standard output carries one output: choose one of --json, --svg - and --summary-json -");
    }
    // Two outputs on one file: the second would replace the first, and the run would say it wrote both.
    const std::pair<const char*, const std::string*> outputs[] = {
        {"--svg", &cli.Svg}, {"--summary-json", &cli.SummaryJson}, {"--write-settings", &cli.WriteSettings}};
    for (std::size_t i = 0; i < std::size(outputs); ++i) {
        for (std::size_t j = i + 1; j < std::size(outputs); ++j) {
            // Every pair is compared once, i from the first to the last, j only past i.
            if (sim::Same_Output_File(*outputs[i].second, *outputs[j].second)) {
                return Fail(fmt::format("{} and {} both name {}: each output needs a file of its own", outputs[i].first,
                                        outputs[j].first, *outputs[j].second));
            }
        }
    }
    // The plug-in file is opened and checked once, here: every match loads that very file. It
    // plays in a child process, so that whatever it does, this one stands to say so.
    standin::PluginFile plugin;
    // A plug-in that cannot be opened stops the run before any match is played.
    if (const text::Status opened = plugin.Open(cli.Plugin); !opened) {
        return Fail(opened.Error().Text());
    }
    const sim::WatchedEnd end = sim::Run_Isolated(
        [&] { return cli.RandomOption->count() > 0 ? Run_Random(cli, plugin) : Run_Scenario(cli, plugin); }, cli.PluginTimeout);
    // With no fault, the status Run_Random or Run_Scenario returned is the exit status; a fault is
    // said and gives 2.
    return end.Fault.empty() ? end.Status : Fail(end.Fault);
}
