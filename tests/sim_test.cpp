// veltrask-sim: the default scenario's story as its JSON stream tells it, the parser's and the
// settings check's answers to bad input, and the determinism of random matches.
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Check.h"
#include "Clock.h"
#include "INIClass.h"
#include "Scenario.h"
#include "SimSupport.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Directory of the example scenarios, settings and fleet files. VELTRASK_SOURCE_DIR is a string
// literal joined at compile time, and the trailing slash lets a bare file name be appended
// directly.
const std::string examples = VELTRASK_SOURCE_DIR "/examples/";

using test::Quoted;
using test::Result;
using test::Run_Sim;
using test::Scratch;

// --- The default scenario, from its JSON stream ---

class DefaultScenario : public ::testing::Test
{
protected:
    // Runs the simulator once for the whole suite with --json on the bundled scenario and parses
    // its standard output line by line into `lines`. A failure does not assert here; it fills
    // setup_error, which SetUp then turns into a failure of every test.
    static void SetUpTestSuite()
    {
        // The path is wrapped in single quotes so it stays one word on the command line that
        // Run_Sim is given.
        const Result r = Run_Sim("--json '" + examples + "default.scenario'");
        // A nonzero exit leaves `lines` empty and keeps the exit status and standard error for the
        // message each test will show.
        if (r.Status != 0) {
            setup_error = "veltrask-sim exited with " + std::to_string(r.Status) + ": " + r.Err;
            return;
        }
        // Splits at each '\n'. For output "a\nb\n" (size 4): the first find gives 1 and start
        // moves to 2, the second gives 3 and start moves to 4, and the loop stops with two lines.
        // This relies on the stream ending in a newline.
        std::size_t start = 0;
        while (start < r.Out.size()) {
            const std::size_t end = r.Out.find('\n', start);
            // With no callback and exceptions turned off, a malformed line parses to a discarded
            // value rather than throwing. The next step catches that and stops.
            lines->push_back(json::parse(r.Out.substr(start, end - start), nullptr, false));
            if (lines->back().is_discarded()) {
                setup_error = "not a JSON line: " + r.Out.substr(start, end - start);
                return;
            }
            start = end + 1;
        }
    }
    // gtest reports a test whose suite set-up failed as skipped, which ctest counts as passed:
    // every test of the suite fails instead.
    void SetUp() override { ASSERT_TRUE(setup_error.empty()) << setup_error; }
    // The events of one vehicle before the game ended, as (time, event) pairs.
    static std::vector<json> Of(const std::string& vehicle, const std::string& event)
    {
        // Collects, in stream order, every line whose vehicle and event both match, up to the
        // first game-over line. Lines written after game-over never reach the callers of Of.
        std::vector<json> out;
        for (const json& line : *lines) {
            // Everything after game-over, such as the per-object outcome lines, is outside what a
            // test asks of Of.
            if (line["event"] == "game-over") {
                break;
            }
            // value() returns "" when the line has no vehicle field. A vehicle name of ""
            // therefore matches events that name no vehicle, which the reload check relies on.
            if (line.value("vehicle", "") == vehicle && line["event"] == event) {
                out.push_back(line);
            }
        }
        return out;
    }
    // Reduces Of's lines to their times. Tests compare whole vectors, so both the number of events
    // and each time must match.
    static std::vector<double> Times(const std::string& vehicle, const std::string& event)
    {
        std::vector<double> out;
        for (const json& line : Of(vehicle, event)) {
            out.push_back(line["time"].get<double>());
        }
        return out;
    }
    // Filled once by SetUpTestSuite and then only read by the tests of this suite. setup_error
    // stays empty exactly when the run exited with 0 and every line parsed.
    static inline std::vector<json>* lines = new std::vector<json>();
    static inline std::string setup_error;
};

// The more-than-100 floor stops a nearly empty stream from passing the per-line check. Every line
// must carry all four fields, which is what lets Of index "event" without checking first.
TEST_F(DefaultScenario, EveryLineIsAnEventWithTimeAndSource)
{
    ASSERT_GT(lines->size(), 100u);
    for (const json& line : *lines) {
        ASSERT_TRUE(line.contains("time") && line.contains("tick") && line.contains("event") && line.contains("source")) << line;
    }
}

// The JSON had no per-vehicle outcome: a tool had to replay every event to learn what the table says.
TEST_F(DefaultScenario, EndsWithAnOutcomeLinePerObjectAsTheTableHasIt)
{
    // Scans all lines directly rather than through Of, because Of stops at game-over. A second
    // outcome line for the same vehicle would replace the first in the map.
    std::map<std::string, json> outcomes;
    for (const json& line : *lines) {
        if (line["event"] == "outcome") {
            outcomes[line["vehicle"].get<std::string>()] = line;
        }
    }
    // One outcome per object of the bundled scenario, counting the crate as well as the vehicles.
    ASSERT_EQ(outcomes.size(), 9u);
    // The kill at 10.00 after 4 checks matches the 6.0 attach time checked in the Tank_Alpha test:
    // four checks one second apart from 6.0 end at 10.0.
    EXPECT_EQ(outcomes["Tank_Alpha"]["killed_at"], 10.0);
    EXPECT_EQ(outcomes["Tank_Alpha"]["checks"], 4);
    EXPECT_EQ(outcomes["Tank_Alpha"]["outcome"], "killed at 10.00 after 4 checks");
    EXPECT_EQ(outcomes["Buggy_Charlie"]["righted_at"], 16.0);
    EXPECT_EQ(outcomes["Jeep_Hotel"]["lifted_without_end"], true);
    EXPECT_EQ(outcomes["Jeep_Hotel"]["steps"], 36);
    // A vehicle that is never killed carries killed_at as JSON null, not as a missing key or 0.
    EXPECT_TRUE(outcomes["Drone_Delta"]["killed_at"].is_null());
    EXPECT_EQ(outcomes["Crate_India"]["is_vehicle"], false);
    EXPECT_EQ(outcomes["Tank_Alpha"]["source"], "summary");
}

// A subscription's event type was a bare number.
TEST_F(DefaultScenario, SubscriptionsNameTheirEvent)
{
    // Keyed by the numeric event type. Comparing the whole map demands exactly these three types,
    // and a repeated subscription to the same type collapses into one entry.
    std::map<int, std::string> named;
    for (const json& line : *lines) {
        if (line["event"] == "subscribed") {
            named[line["event_type"].get<int>()] = line.value("event_type_name", "");
        }
    }
    EXPECT_EQ(named, (std::map<int, std::string>{{0, "global-settings"}, {4, "level-loaded"}, {12, "tick"}}));
}

TEST_F(DefaultScenario, AFlippedTankIsKilledFourSecondsAfterTheScanFindsIt)
{
    // Exactly one attach: the scan that finds the flipped tank attaches the script once, at 6.0.
    const auto attached = Of("Tank_Alpha", "script-attached");
    ASSERT_EQ(attached.size(), 1u);
    EXPECT_EQ(attached[0]["script"], "Veltrask_Script");
    EXPECT_EQ(attached[0]["time"], 6.0);
    // The kill is a single damage event of 9999 with warhead Death and a null damager. It comes 4
    // s after the attach and falls on the same time as the only destroyed event.
    const auto damage = Of("Tank_Alpha", "damaged");
    ASSERT_EQ(damage.size(), 1u);
    EXPECT_EQ(damage[0]["time"], 10.0);
    EXPECT_EQ(damage[0]["amount"], 9999.0);
    EXPECT_EQ(damage[0]["warhead"], "Death");
    EXPECT_TRUE(damage[0]["damager"].is_null());
    EXPECT_EQ(Times("Tank_Alpha", "destroyed"), std::vector<double>{10.0});
}

TEST_F(DefaultScenario, ATankThatRightsItselfIsSpared)
{
    // The tank rights itself at 8.5, and the script is detached at the next half-second, 9.0. It
    // takes no damage at all.
    EXPECT_EQ(Times("Tank_Bravo", "upright"), std::vector<double>{8.5});
    EXPECT_EQ(Times("Tank_Bravo", "script-detached"), std::vector<double>{9.0});
    EXPECT_TRUE(Of("Tank_Bravo", "damaged").empty());
}

TEST_F(DefaultScenario, AListedBuggyIsTurnedUprightStepByStep)
{
    // Four transform-set steps half a second apart, the last at 16.0. This agrees with the outcome
    // table's righted_at of 16.0 checked above.
    EXPECT_EQ(Times("Buggy_Charlie", "transform-set"), (std::vector<double>{14.5, 15.0, 15.5, 16.0}));
    // Each transform step comes with a lift. The fourth and last lift leaves the buggy at z = 12.
    const auto lifts = Of("Buggy_Charlie", "position-set");
    ASSERT_EQ(lifts.size(), 4u);
    EXPECT_EQ(lifts.back()["position"][2], 12.0);
    // The script goes half a second after the final step, at the same 0.5 s pace as its timers.
    EXPECT_EQ(Times("Buggy_Charlie", "script-detached"), std::vector<double>{16.5});
    // If no timer-started event existed, this loop would check nothing. The count is fixed by the
    // other assertions.
    for (const json& timer : Of("Buggy_Charlie", "timer-started")) {
        EXPECT_EQ(timer["period"], 0.5);
    }
}

TEST_F(DefaultScenario, ExemptModeFourAndNonVehiclesAreLeftAlone)
{
    // Each of these flips exactly once yet never gets the script: one is exempt by preset, one is
    // mode 4 and one is not a vehicle.
    for (const char* name : {"Drone_Delta", "Parked_Echo", "Crate_India"}) {
        EXPECT_EQ(Times(name, "flip").size(), 1u) << name;
        EXPECT_TRUE(Of(name, "script-attached").empty()) << name;
    }
}

TEST_F(DefaultScenario, AnInvulnerableHaulerSurvivesAndStaysSpent)
{
    // A single damage event at 26.0 and no destroyed event: the kill's damage does not end an
    // invulnerable vehicle, and four timers are all it gets.
    EXPECT_EQ(Times("Hauler_Foxtrot", "damaged"), std::vector<double>{26.0});
    EXPECT_TRUE(Of("Hauler_Foxtrot", "destroyed").empty());
    EXPECT_EQ(Of("Hauler_Foxtrot", "timer-started").size(), 4u);
}

TEST_F(DefaultScenario, TheOperatorsSettingsHoldThroughout)
{
    // A tank flipped late takes the same road as the first one: nothing changes the settings.
    EXPECT_EQ(Times("Tank_Golf", "script-attached"), std::vector<double>{36.0});
    // The attach at 36.0 and damage at 40.0 repeat Tank_Alpha's 4 s gap.
    EXPECT_EQ(Times("Tank_Golf", "damaged"), std::vector<double>{40.0});
    // "reload" events carry no vehicle, so the empty name matches them. None must appear in this
    // scenario.
    EXPECT_TRUE(Of("", "reload").empty());
}

TEST_F(DefaultScenario, AJeepOnItsNoseClimbsUntilTheEnd)
{
    // The jeep is lifted 36 times before game-over and its script is never detached, in line with
    // the outcome line's lifted_without_end and steps of 36.
    const auto lifts = Of("Jeep_Hotel", "position-set");
    EXPECT_EQ(lifts.size(), 36u);
    EXPECT_EQ(lifts.back()["position"][2], 108.0);
    EXPECT_TRUE(Of("Jeep_Hotel", "script-detached").empty());
}

TEST(ReloadScenario, ReloadsChangeTheRoadAndExemptAVehicleAlreadyFlipped)
{
    // Plain text output this time. The strings below are looked for with the timeline's column
    // padding included, so a change in column widths fails them.
    const Result r = Run_Sim("'" + examples + "reload.scenario'");
    ASSERT_EQ(r.Status, 0) << r.Err;
    // The first string is the reload at 30 s. The two kills are those before and after the reload,
    // and the last is a vehicle that the reloaded settings exempt after it had flipped.
    for (const char* told : {"30.000                   settings reloaded from", "6.00  killed at 10.00 after 4 checks",
                             "36.00  killed at 37.00 after 2 checks", "44.60         -  left lying: exempt preset"}) {
        EXPECT_NE(r.Out.find(told), std::string::npos) << "wanted '" << told << "' in\n" << r.Out;
    }
}

// "settings reloaded from FILE" said neither the numbers nor the lists now in force; a reload
// keeps no number from before, and the lists only grow.
TEST(ReloadScenario, EachSettingsEventSaysWhatIsNowInForce)
{
    Scratch scratch;
    // The first file sets CheckInterval 5 and ChecksCount 7 and puts Recon_Drone on the
    // never-killed list.
    scratch.Write("first.ini", "[Veltrask]\nCheckInterval = 5\nChecksCount = 7\n[Veltrask_DontFlipKillPresets]\n1 = Recon_Drone\n");
    // The second file sets only ChecksCount and lists a preset for turning upright.
    scratch.Write("second.ini", "[Veltrask]\nChecksCount = 3\n[Veltrask_RotateUpwardsPresets]\n1 = Light_Buggy\n");
    const std::string path = scratch.Write("r.scenario", "settings first.ini\nlength 10\nat 5 reload second.ini\n");
    const Result r = Run_Sim(test::Quoted(path));
    ASSERT_EQ(r.Status, 0) << r.Err;
    // Each settings event prints the numbers in force and the size of both lists after reading
    // that file.
    EXPECT_NE(r.Out.find("first.ini: CheckInterval 5, ChecksCount 7, ScriptCheckingInterval 1; 1 never killed, 0 turned "
                         "upright\n"),
              std::string::npos)
        << r.Out;
    // After the reload, CheckInterval reads 2 rather than the earlier 5, while the never-killed
    // list still holds 1 entry and the turning list has gained 1.
    EXPECT_NE(r.Out.find("second.ini: CheckInterval 2, ChecksCount 3, ScriptCheckingInterval 1; 1 never killed, 1 turned "
                         "upright\n"),
              std::string::npos)
        << "CheckInterval falls back to its default, Recon_Drone stays listed:\n"
        << r.Out;
}

// The chart's defects, looked at: reload labels overlapped and showed whole paths, no title named
// the settings, exempt, mode-4 and not-a-vehicle lanes looked alike, a level load was unmarked,
// and over long games the scan lines turned to haze.
TEST(SimOutput, TheLaneChartNamesItsSettingsMarksLoadsAndSaysWhatIsNeverKilled)
{
    Scratch scratch;
    // a.ini only lists the drone as exempt, and b.ini only sets CheckInterval 1. Reloading between
    // them at 10 s and 11 s puts two reload labels a second apart.
    scratch.Write("a.ini", "[Veltrask_DontFlipKillPresets]\n1 = Recon_Drone\n");
    scratch.Write("b.ini", "[Veltrask]\nCheckInterval = 1\n");
    const std::string path = scratch.Write("c.scenario", "settings a.ini\nlength 30\nvehicle D Recon_Drone roll 180\n"
                                                        "vehicle P Heavy_Tank mode 4 roll 180\nobject C Supply_Crate\n"
                                                        "at 10 reload b.ini\nat 11 reload a.ini\nat 20 level-load\n");
    // "--svg -" writes the chart to standard output, so r.Out holds the SVG text.
    const Result r = Run_Sim(test::Quoted(path) + " --svg -");
    ASSERT_EQ(r.Status, 0) << r.Err;
    // VELTRASK_VERSION is a string literal joined into the expected title text.
    EXPECT_NE(r.Out.find(">c.scenario, settings a.ini, plug-in libveltrask.so " VELTRASK_VERSION "</text>"), std::string::npos)
        << "the title names the settings and the plug-in";
    EXPECT_NE(r.Out.find(">reload: b.ini</text>"), std::string::npos) << "a file's name, not its path";
    // A lane listed for turning says why it is never killed, and one lifted without end carries
    // the summary's warning (both were missing).
    const Result bundled = Run_Sim(Quoted(examples + "default.scenario") + " --svg -");
    ASSERT_EQ(bundled.Status, 0) << bundled.Err;
    EXPECT_NE(bundled.Out.find(">listed: turned upright, never killed<"), std::string::npos);
    EXPECT_NE(bundled.Out.find("listed: turned upright, never killed<tspan fill=\"#c62828\" font-weight=\"bold\">; ! lifted without end<"),
              std::string::npos);
    EXPECT_NE(r.Out.find(">level load</text>"), std::string::npos);
    for (const char* kind : {">exempt: never killed<", ">mode 4: never killed<", ">not a vehicle: never killed<"}) {
        EXPECT_NE(r.Out.find(kind), std::string::npos) << kind;
    }
    // The two reloads a second apart: their labels on two rows.
    const std::size_t first = r.Out.find(">reload: b.ini</text>"), second = r.Out.find(">reload: a.ini</text>");
    ASSERT_NE(second, std::string::npos);
    // Finds the last ` y="` attribute before a label and parses the number after it. stod stops at
    // the closing quote.
    const auto y_of = [&](std::size_t at) {
        const std::size_t y = r.Out.rfind(" y=\"", at);
        return std::stod(r.Out.substr(y + 4));
    };
    // One row is 14 units. Two labels too close to share a row are stacked one row apart.
    EXPECT_EQ(y_of(second) - y_of(first), 14) << "the second label a row lower";

    // 900 s with CheckInterval 1 from b.ini means roughly 900 scans, which is too dense to draw
    // one line each. The chart replaces them with a note.
    const std::string long_game = scratch.Write("l.scenario", "settings b.ini\nlength 900\nvehicle A Heavy_Tank\n");
    const Result haze = Run_Sim(test::Quoted(long_game) + " --svg -");
    EXPECT_NE(haze.Out.find("scans, about one every 1 s: too close to draw"), std::string::npos);
    // 0.35 is the stroke opacity that a per-scan line would carry. Its absence shows that no such
    // line was drawn.
    EXPECT_EQ(haze.Out.find("stroke-opacity=\"0.35\""), std::string::npos) << "no line per scan";
}

// A saved output once could not show which binary was tried, nor what the settings check had
// said of the files (that went to standard error alone).
TEST(SimOutput, EveryOutputSaysWhichPlugInPlayedAndWhatTheSettingsCheckSaid)
{
    Scratch scratch;
    // The misspelled key is an unknown key, so the file yields exactly one warning and ChecksCount
    // keeps its default.
    const std::string settings = scratch.Write("typo.ini", "[Veltrask]\nChekcsCount = 3\n");
    const std::string fleet = Quoted(examples + "fleet.txt");
    const std::string plugin = "libveltrask.so, version " VELTRASK_VERSION ", a shared library";
    const std::string warning = "typo.ini:2: warning: unknown key 'ChekcsCount'";

    const Result scenario = Run_Sim(Quoted(examples + "default.scenario"));
    ASSERT_EQ(scenario.Status, 0) << scenario.Err;
    // The plug-in line must come early in the plain report: within its first 300 characters.
    EXPECT_NE(scenario.Out.substr(0, 300).find("Plug-in: " + plugin), std::string::npos) << scenario.Out.substr(0, 300);

    const Result lines = Run_Sim(Quoted(examples + "default.scenario") + " --json");
    ASSERT_EQ(lines.Status, 0) << lines.Err;
    // The first JSON line must be the plugin event, before any game event.
    const json first = json::parse(lines.Out.substr(0, lines.Out.find('\n')));
    EXPECT_EQ(first["event"], "plugin") << first;
    EXPECT_EQ(first["plugin"]["kind"], "shared library") << first;
    EXPECT_EQ(first["plugin"]["version"], VELTRASK_VERSION) << first;

    // The same random match, fleet and settings feed the report, the summary JSON and the chart
    // below, so each output is checked for the same plug-in and warning.
    const std::string match = "--random 1 --vehicles 300 --length 300 --fleet " + fleet + " --settings " + Quoted(settings);
    const Result report = Run_Sim(match);
    ASSERT_EQ(report.Status, 0) << report.Err;
    EXPECT_NE(report.Out.find("Plug-in: " + plugin), std::string::npos) << report.Out;
    // The warning as printed begins with the file's path inside the scratch directory, so the
    // expected text is built through scratch.Path.
    EXPECT_NE(report.Out.find("Settings warnings (said as the files were read):\n  " + scratch.Path(warning)), std::string::npos)
        << report.Out;

    const Result summary = Run_Sim(match + " --summary-json -");
    ASSERT_EQ(summary.Status, 0) << summary.Err;
    const json figures = json::parse(summary.Out);
    EXPECT_EQ(figures["plugin"]["kind"], "shared library");
    ASSERT_EQ(figures["settings_warnings"].size(), 1u) << figures["settings_warnings"];
    // rfind(x, 0) == 0 is a starts-with test. The stored warning may continue past the text given
    // here.
    EXPECT_EQ(figures["settings_warnings"][0].get<std::string>().rfind(scratch.Path(warning), 0), 0u) << figures["settings_warnings"];

    // A sweep over two ChecksCount values still reports the plug-in once and the one warning once,
    // not once per value.
    const Result sweep = Run_Sim("--random 1 --vehicles 100 --length 60 --settings " + Quoted(settings) +
                                 " --sweep ChecksCount=2,3 --summary-json -");
    ASSERT_EQ(sweep.Status, 0) << sweep.Err;
    const json swept = json::parse(sweep.Out);
    EXPECT_EQ(swept["plugin"]["version"], VELTRASK_VERSION);
    EXPECT_EQ(swept["settings_warnings"].size(), 1u);

    // The chart's title: the settings' values, the fleet and the plug-in.
    const Result chart = Run_Sim(match + " --svg -");
    ASSERT_EQ(chart.Status, 0) << chart.Err;
    // The title shows ChecksCount 4, the default, because the misspelled key was ignored.
    EXPECT_NE(chart.Out.find(">Random match, seed 1, settings typo.ini (CheckInterval 2, ChecksCount 4, ScriptCheckingInterval 1)<"),
              std::string::npos)
        << chart.Out.substr(0, 800);
    EXPECT_NE(chart.Out.find(">Fleet fleet.txt; plug-in libveltrask.so " VELTRASK_VERSION ";"), std::string::npos)
        << chart.Out.substr(0, 800);
    // Needless kills are drawn apart (hatched over their kill bars): the bars once had no such part.
    const Result summed = Run_Sim(match + " --summary-json -");
    // Asserts first that this match has needless kills. Without any, the absence of the hatch
    // pattern would prove nothing.
    ASSERT_GT(json::parse(summed.Out)["killed_would_have_recovered"]["count"].get<int>(), 0) << "a match with needless kills";
    // Needless kills are filled with the pattern whose id is "needless". Both the pattern's
    // definition and its use must appear.
    EXPECT_NE(chart.Out.find("fill=\"url(#needless)\""), std::string::npos);
    EXPECT_NE(chart.Out.find("<pattern id=\"needless\""), std::string::npos);
}

// Counts said as they are: "1 presets" and "2012 kills" for a mean of 2012.5 were printed.
TEST(SimOutput, CountsAreWordedForWhatTheyAre)
{
    Scratch scratch;
    // A fleet file of a single preset must be worded in the singular in the report.
    const Result one = Run_Sim("--random 1 --vehicles 20 --length 30 --fleet " + Quoted(scratch.Write("one.txt", "Heavy_Tank 1\n")));
    ASSERT_EQ(one.Status, 0) << one.Err;
    EXPECT_NE(one.Out.find("1 preset, with its share"), std::string::npos) << one.Out;
    // Two seeds and two ChecksCount values give per-seed means that need not be whole numbers. The
    // report words them as kills per seed on average.
    const Result means = Run_Sim("--random 1 --vehicles 300 --length 300 --sweep ChecksCount=2,3 --seeds 2 --target 'needless<=60%'");
    ASSERT_EQ(means.Status, 0) << means.Err;
    EXPECT_NE(means.Out.find(" kills a seed on average)"), std::string::npos) << means.Out;
}

TEST(SimOutput, TheTimelineTellsTheStoryAndTheChartIsDrawn)
{
    Scratch scratch;
    // The chart file is created empty first so its path exists in the scratch directory; the run
    // then writes the SVG there.
    const std::string svg = scratch.Write("chart.svg", "");
    const Result r = Run_Sim("'" + examples + "default.scenario' --svg '" + svg + "'");
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_NE(r.Out.find("6.00  killed at 10.00 after 4 checks"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("turned upright by the plug-in at 16.00 (4 steps)"), std::string::npos);
    std::ifstream in(svg);
    const std::string chart((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // rfind("<svg", 0) == 0: the file starts with the svg element. The closing tag is looked for
    // separately.
    EXPECT_EQ(chart.rfind("<svg", 0), 0u);
    EXPECT_NE(chart.find("Jeep_Hotel"), std::string::npos);
    EXPECT_NE(chart.find("</svg>"), std::string::npos);
}

// --- The scenario parser ---

struct BadScenario
{
    // The scenario text written to the file.
    const char* Text;
    // The 1-based line the error must name.
    int Line;
    // A substring the error message must contain after the "path:line: " prefix.
    const char* What;
};

TEST(ScenarioParser, EveryErrorNamesFileLineAndWhat)
{
    Scratch scratch;
    scratch.Write("good.ini", "[Veltrask]\nChecksCount = 2\n");
    scratch.Write("bad.ini", "[Veltrask\n");
    // Each case is a whole scenario file that must be refused. The cases cover the tokeniser,
    // keywords, options, numbers, names and their lifetimes, settings files and file content.
    const BadScenario cases[] = {
        {"length 10\nfly Tank\n", 2, "unknown keyword 'fly'"},
        {"vehicle\n", 1, "expected a name"},
        {"vehicle T\n", 1, "expected a preset name"},
        {"vehicle T Heavy_Tank mode -1\n", 1, "mode -1 is outside 0 .. 4.29497e+09"},
        {"vehicle T Heavy_Tank mode 1.5\n", 1, "a vehicle mode is a whole number"},
        {"vehicle T Heavy_Tank pos 1 2\n", 1, "expected three coordinates after 'pos'"},
        {"vehicle T Heavy_Tank colour red\n", 1, "unknown option 'colour'"},
        {"object C Crate mode 4\n", 1, "unknown option 'mode' (pos)"},
        {"length ten\n", 1, "'ten' is not a number (game length)"},
        {"length 0\n", 1, "the game length must be above 0"},
        {"length 5\nlength 6\n", 2, "'length' is given twice"},
        {"length 5 10\n", 1, "unexpected '10'"},
        {"rate 30 fast\n", 1, "unexpected 'fast'"},
        {"vehicle \"\" Heavy_Tank\n", 1, "a name cannot be empty"},
        {"vehicle T Heavy_Tank\nat 1 flip \"\" roll 90\n", 2, "a name cannot be empty"},
        {"vehicle T Heavy_Tank\nat 1 upright \"\"\n", 2, "a name cannot be empty"},
        {"at 1e999 level-load\n", 1, "'1e999' is not a number (time)"},
        {"rate 29.5\n", 1, "the tick rate must be a whole number"},
        {"rate 0\n", 1, "tick rate 0 is outside 1 .. 1000"},
        {"length 10\nat 11 level-load\n", 2, "at 11 is after the end of the game (10 s)"},
        {"at nan flip T\n", 1, "'nan' is not a number (time)"},
        {"at 1 jump T\n", 1, "unknown action 'jump'"},
        {"at 1 flip Ghost roll 90\n", 1, "no vehicle or object is named 'Ghost'"},
        {"at 1 flip T roll 90\nat 2 vehicle T Heavy_Tank\n", 1, "'T' does not exist yet at 1"},
        {"vehicle T Heavy_Tank\nat 2 level-load\nat 3 upright T\n", 3, "'T' was removed by the level load at 2"},
        {"vehicle T Heavy_Tank\nvehicle T Light_Buggy\n", 2, "'T' is already the name of the object on line 1"},
        {"vehicle T Heavy_Tank\nat 1 flip T wobble 3\n", 2, "unknown option 'wobble' (roll, pitch, yaw or heading)"},
        {"vehicle T Heavy_Tank\nat 1 destroy T now\n", 2, "unexpected 'now'"},
        {"vehicle \"T\n", 1, "a quote is not closed"},
        {"vehicle T\"x Heavy_Tank\n", 1, "a quote inside a word"},
        {"settings missing.ini\n", 1, "settings: "},
        {"settings bad.ini\n", 1, "bad.ini:1: section without a closing ']'"},
        {"settings good.ini\nsettings good.ini\n", 2, "'settings' is given twice"},
        {"at 1 reload\n", 1, "expected a settings file"},
        // Once dropped without a word when the game came to them.
        {"vehicle A Heavy_Tank\nat 1 destroy A\nat 2 flip A roll 180\n", 3, "'A' was destroyed by the scenario at 1"},
        {"vehicle A Heavy_Tank\nat 1 destroy A\nat 1 destroy A\n", 3, "'A' was destroyed by the scenario at 1"},
        // Numbers are decimal: strtod alone took these.
        {"length 0x10\n", 1, "'0x10' is not a number"},
        {"length 0x1p3\n", 1, "'0x1p3' is not a number"},
        {"length \v5\n", 1, "is not a number"},
        {"vehicle T Heavy_Tank\0\n", 1, "NUL byte: this is not a text file"},
    };
    // Every case is written to the same bad.scenario, overwriting the last, so the expected prefix
    // always uses that one path.
    for (const BadScenario& c : cases) {
        // strlen stops at an embedded NUL. For the NUL case it adds 2 to keep the '\0' and the
        // '\n' after it: "vehicle T Heavy_Tank" is 20 bytes, so 22 are written.
        const std::string path = scratch.Write("bad.scenario", std::string(c.Text, c.Text + std::strlen(c.Text) +
                                                                              (std::string(c.What).find("NUL") != std::string::npos ? 2 : 0)));
        const text::Expected<sim::Scenario> scenario = sim::Load_Scenario(path);
        EXPECT_FALSE(scenario) << c.Text;
        // Error() is read only on failure. A case that wrongly parses has already failed above and
        // compares against an empty string here.
        const std::string error = scenario ? std::string() : scenario.Error().Text();
        const std::string prefix = path + ":" + std::to_string(c.Line) + ": ";
        // The message must start with the file, the case's line and ": ".
        EXPECT_EQ(error.rfind(prefix, 0), 0u) << error;
        EXPECT_NE(error.find(c.What), std::string::npos) << "wanted '" << c.What << "' in " << error;
    }
}

// Seconds become ticks once, when read. A time that is a whole number of ticks in decimal but not
// in binary (0.1 s at 30 ticks a second is 3.0000000000000004 ticks) must not slip to the next.
TEST(Clock, ATimeFallsOnTheFirstTickNotBeforeIt)
{
    // Due_Tick turns seconds into the first tick at or after that time, at the given tick rate.
    EXPECT_EQ(sim::Due_Tick(0, 30), 0);
    // 0.1 × 30 computes as 3.0000000000000004. It must still land on tick 3, not be rounded up to
    // 4.
    EXPECT_EQ(sim::Due_Tick(0.1, 30), 3);
    EXPECT_EQ(sim::Due_Tick(1.0 / 3.0, 30), 10);
    // 0.101 × 30 = 3.03 ticks lies between ticks 3 and 4, so it falls on 4.
    EXPECT_EQ(sim::Due_Tick(0.101, 30), 4) << "between two ticks: the later";
    EXPECT_EQ(sim::Due_Tick(10, 30), 300);
    // 3599.9 s at 1000 ticks a second gives 3599900, with no drift.
    EXPECT_EQ(sim::Due_Tick(3599.9, 1000), 3599900);
    // A subnormal time is above 0 but far below a tick, and it falls on tick 0.
    EXPECT_EQ(sim::Due_Tick(1e-320, 30), 0);
}

TEST(ScenarioTimeline, AFlipToNoTurnAtAllSaysSo)
{
    // "rolls over:" and nothing once stood here.
    Scratch scratch;
    // A flip with roll 0 and no other angle turns the vehicle nowhere. The timeline must name that
    // instead of printing an empty turn.
    const std::string path = scratch.Write("zero.scenario", "length 3\nvehicle A Heavy_Tank\nat 1 flip A roll 0\n");
    const Result r = test::Run_Sim(test::Quoted(path));
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_NE(r.Out.find("rolls over: to no roll, pitch or heading at all: upright\n"), std::string::npos) << r.Out;
}

// Actions on a vehicle the plug-in killed during the match were dropped without a word.
TEST(ScenarioTimeline, AnActionOnAVehicleThePluginKilledIsSaidNotDone)
{
    Scratch scratch;
    // A starts rolled 180, so the plug-in kills it before 20 s. Each later action then targets a
    // vehicle that is already dead.
    const std::string path = scratch.Write("late.scenario", "length 30\nvehicle A Heavy_Tank roll 180\nat 20 upright A\n"
                                                           "at 21 flip A roll 180\nat 22 invulnerable A\nat 23 destroy A\n");
    Result r = test::Run_Sim(test::Quoted(path));
    ASSERT_EQ(r.Status, 0) << r.Err;
    // `action` is a std::string copy of each literal, so it can be joined with + below.
    for (const std::string action : {"upright", "flip", "invulnerable", "destroy"}) {
        EXPECT_NE(r.Out.find("  A                " + action + " not done: the plug-in had killed it\n"), std::string::npos)
            << action << "\n" << r.Out;
    }
    // The same scenario as JSON lines must carry one "skipped" event for each of the four actions.
    r = test::Run_Sim("--json " + test::Quoted(path));
    ASSERT_EQ(r.Status, 0) << r.Err;
    int skipped = 0;
    std::istringstream lines(r.Out);
    for (std::string text; std::getline(lines, text);) {
        const json line = json::parse(text);
        if (line.value("event", "") == "skipped") {
            EXPECT_EQ(line.value("vehicle", ""), "A");
            EXPECT_EQ(line.value("source", ""), "scenario");
            // A skipped action keeps the time it was due, which is at 20 s or later.
            EXPECT_GE(line.value("time", 0.0), 20.0);
            ++skipped;
        }
    }
    EXPECT_EQ(skipped, 4);
}

// A vehicle rolled onto its side showed "rolls over: roll 90" in the timeline and "never flipped"
// in the table; one lifted without end was a table row. Both now lead the summary, in the words
// the random report uses for the same cases.
TEST(ScenarioTimeline, WhatIsNeverHandledLeadsTheSummaryInTheRandomReportsWords)
{
    Scratch scratch;
    // S lies on its side from the start, and U is pitched 70 degrees at 2 s. Neither is read as
    // flipped.
    const std::string path = scratch.Write("side.scenario", "length 10\nvehicle S Heavy_Tank roll 90\nvehicle U Heavy_Tank\n"
                                                           "at 2 flip U pitch 70\n");
    Result r = test::Run_Sim(test::Quoted(path));
    ASSERT_EQ(r.Status, 0) << r.Err;
    // This passage is the shared wording. The random report uses it without its lead-in, as the
    // substr below takes it from "reads only".
    const std::string words = "the plug-in\n    reads only the rotation about the world's Y axis, so a vehicle on its side,\n"
                              "    or on its nose at some headings, is never handled.\n";
    EXPECT_NE(r.Out.find("\nWarnings:\n  ! S lies turned over from 0.00 s but is never read as flipped: " + words),
              std::string::npos)
        << r.Out;
    EXPECT_NE(r.Out.find("  ! U lies turned over from 2.00 s"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("turned over, never read as flipped: never handled\n"), std::string::npos) << r.Out;
    // Position checks: the warnings block must appear before the table's header row.
    EXPECT_LT(r.Out.find("Warnings:"), r.Out.find("Vehicle          Preset")) << "the warnings come before the table";

    r = test::Run_Sim(test::Quoted(examples + "default.scenario"));
    EXPECT_NE(r.Out.find("  ! Jeep_Hotel is lifted without end (36 steps, to z = 108): on its nose and\n"
                         "    listed for turning, a vehicle is lifted at every step and never turned\n    upright.\n"),
              std::string::npos)
        << r.Out;

    // A large random match with the example settings, big enough to produce both kinds of warning.
    r = test::Run_Sim("--random 1 --vehicles 2000 --length 600 --settings " + test::Quoted(examples + "settings.ini"));
    ASSERT_EQ(r.Status, 0) << r.Err;
    const std::size_t warnings = r.Out.find("Warnings:\n  ! ");
    EXPECT_NE(warnings, std::string::npos) << r.Out;
    // As in the scenario summary, the warnings must come before the report's first table.
    EXPECT_LT(warnings, r.Out.find("what became of each flip")) << "the warnings come before the tables";
    EXPECT_NE(r.Out.find("flips were never read as flipped (lying up to"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find(words.substr(words.find("reads only"))), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("flips ended lifted without end (the highest to z = "), std::string::npos) << r.Out;
}

TEST(ScenarioParser, LinesEndAtLfCrlfOrALoneCrAsInSettingsFiles)
{
    // A lone CR once ended no line here (while it did in settings files): the whole file was
    // one line, refused at its second word.
    const text::Expected<sim::Scenario> s =
        sim::Parse_Scenario("length 5\rvehicle A Heavy_Tank\r\nat 1 flip A roll 180\n at 2 upright A", "cr.scenario");
    ASSERT_TRUE(s) << s.Error().Text();
    EXPECT_EQ(s->Length, 5);
    // The three actions are the spawn of A, the flip and the upright. Length is a setting, not an
    // action.
    ASSERT_EQ(s->Actions.size(), 3u);
    EXPECT_EQ(s->Actions[2].Kind, sim::ActionKind::Upright);
    EXPECT_EQ(s->Actions[2].Line, 4);
}

TEST(ScenarioParser, ReadsTheGrammarWithQuotesCommentsAndOrder)
{
    Scratch scratch;
    scratch.Write("s.ini", "[Veltrask]\n");
    // The file starts with a byte-order mark, uses comments after a '#', quoted names with blanks,
    // and times out of order.
    const std::string path = scratch.Write("ok.scenario",
        "\xEF\xBB\xBF# a comment after a byte-order mark\r\n"
        "settings s.ini   # relative to this file\n"
        "length 20\nrate 10\n"
        "vehicle \"Big Tank\" \"Heavy Tank\" mode 3 pos 1 2 3 heading 90 roll 10 pitch 5\n"
        "at 4 flip \"Big Tank\" roll 180 heading 45\n"
        "at 4.5 vehicle Yawed Light_Buggy yaw 30\n"
        "at 5 vehicle Late Light_Buggy\n"
        "at 5 level-load\n"
        "at 6 reload s.ini\n"
        "at 1e-320 vehicle Tiny Light_Buggy   # too small to hold, but a number: 0\n");
    // Actions come back sorted by their tick. The seven are Big Tank, Tiny (1e-320 s falls on tick
    // 0), the flip at 4, Yawed at 4.5, the level load and Late at 5, and the reload at 6.
    text::Expected<sim::Scenario> loaded = sim::Load_Scenario(path);
    ASSERT_TRUE(loaded) << loaded.Error().Text();
    sim::Scenario& s = *loaded;
    EXPECT_EQ(s.Length, 20);
    EXPECT_EQ(s.Rate, 10);
    ASSERT_EQ(s.Actions.size(), 7u);
    EXPECT_EQ(s.Actions[3].Object.Pose.Yaw, 30) << "yaw on a vehicle, as heading";
    EXPECT_EQ(s.Actions[2].Pose.Yaw, 45) << "heading on a flip, as yaw";
    // Removing Yawed leaves Big Tank, Tiny, flip, level load, Late and reload, so index 1 is Tiny.
    s.Actions.erase(s.Actions.begin() + 3);
    EXPECT_EQ(s.Actions[1].Object.Name, "Tiny");
    // Removing Tiny too leaves Big Tank, flip, level load, Late and reload. That is the order the
    // checks below walk through, with the level load ahead of the spawn that shares its time.
    s.Actions.erase(s.Actions.begin() + 1);
    EXPECT_EQ(s.Actions[0].Object.Name, "Big Tank");
    EXPECT_EQ(s.Actions[0].Object.Preset, "Heavy Tank");
    EXPECT_EQ(s.Actions[0].Object.Mode, 3u);
    EXPECT_EQ(s.Actions[0].Object.Position[2], 3);
    EXPECT_EQ(s.Actions[1].Kind, sim::ActionKind::Flip);
    EXPECT_EQ(s.Actions[2].Kind, sim::ActionKind::LevelLoad) << "a level load comes first at its time";
    EXPECT_EQ(s.Actions[3].Kind, sim::ActionKind::SpawnObject) << "then spawns";
    EXPECT_EQ(s.Actions[4].Kind, sim::ActionKind::Reload);
}

TEST(ScenarioParser, SurvivesTruncatedBinaryAndEnormousInput)
{
    // Reads the bundled scenario to cut it into prefixes.
    const text::Expected<std::string> text = text::Read_Text_File(examples + "default.scenario");
    ASSERT_TRUE(text) << text.Error().Text();
    // Every prefix of a good scenario either parses or says where it went wrong.
    for (std::size_t cut = 0; cut <= text->size(); cut += 7) {
        const text::Expected<sim::Scenario> s = sim::Parse_Scenario(text->substr(0, cut), examples + "cut.scenario");
        if (!s) {
            EXPECT_EQ(s.Error().File, examples + "cut.scenario");
            EXPECT_GT(s.Error().Line, 0) << s.Error().Text();
        }
    }
    // A fixed seed makes the 200 noise inputs the same on every run. Their results are not
    // checked; only that parsing them returns.
    std::mt19937 random(5);
    for (int round = 0; round < 200; ++round) {
        std::string noise(std::uniform_int_distribution<int>(0, 2000)(random), '\0');
        for (char& c : noise) {
            c = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
        }
        sim::Parse_Scenario(noise, "noise");
    }
    // A 100000-character name is refused with a fixed limit message rather than read.
    const text::Expected<sim::Scenario> long_line = sim::Parse_Scenario("vehicle " + std::string(100000, 'x') + " P\n", "long");
    ASSERT_FALSE(long_line);
    EXPECT_EQ(long_line.Error().Text(), "long:1: line longer than 4096 characters");

    Scratch scratch;
    // 17u << 20 is 17 × 1048576 bytes, one MiB over the stated 16 MiB limit.
    const std::string huge = scratch.Write("huge.scenario", std::string(17u << 20, '#'));
    const text::Expected<sim::Scenario> too_large = sim::Load_Scenario(huge);
    ASSERT_FALSE(too_large);
    EXPECT_EQ(too_large.Error().Text(), huge + ": larger than 16 MiB");
}

TEST(SimCommandLine, BadInputExitsWithStatusTwoAndSaysWhy)
{
    Scratch scratch;
    // The second line has a roll that is not a number, so the file is refused before anything
    // runs.
    const std::string bad = scratch.Write("bad.scenario", "vehicle T Heavy_Tank\nat 1 flip T roll x\n");
    Result r = Run_Sim("'" + bad + "'");
    EXPECT_EQ(r.Status, 2);
    // Standard error carries exactly one line: the program name, then path:line and the parser's
    // message.
    EXPECT_EQ(r.Err, "veltrask-sim: " + bad + ":2: 'x' is not a number (roll)\n");
    EXPECT_TRUE(r.Out.empty()) << "nothing is half-run";

    // A plug-in path that does not exist ends with status 2, and its path appears in the error.
    r = Run_Sim("'" + examples + "default.scenario' --plugin /nonexistent/libveltrask.so");
    EXPECT_EQ(r.Status, 2);
    EXPECT_NE(r.Err.find("/nonexistent/libveltrask.so"), std::string::npos);

    // Zero vehicles, --vehicles without --random, and no arguments at all each count as bad input.
    r = Run_Sim("--random 1 --vehicles 0");
    EXPECT_EQ(r.Status, 2);
    r = Run_Sim("--vehicles 5");
    EXPECT_EQ(r.Status, 2) << "--vehicles needs --random";
    r = Run_Sim("");
    EXPECT_EQ(r.Status, 2);
}

// --- The settings check ---

struct CheckCase
{
    // The settings file's content.
    const char* Text;
    // Expected status: 0 with no findings, 1 with warnings, 2 when the file is refused.
    int Status;
    // Substrings that the printed check must contain.
    std::vector<const char*> Findings;
    std::vector<const char*> Absent = {};  // what must not be said of it
};
// A case as a failing test names it: its file.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << '"' << c.Text << '"'; }

// What the silent plug-in would do with a file, one file a case.
const CheckCase CheckCases[] = {
    {"[Veltrask]\nCheckInterval = 2\nChecksCount = 4\nScriptCheckingInterval = 1.0\n", 0, {"no findings"}},
    {"[Veltrask]\nChekInterval = 2\n", 1, {":2: warning: unknown key 'ChekInterval' in [Veltrask]: ignored (did you mean 'CheckInterval'?)"}},
    // Found at the tick it flips: once "4 to 4 s after it flips".
    {"[Veltrask]\nCheckInterval = 0\n", 1, {"CheckInterval 0 scans every vehicle on every tick", "4 s after it is found, 4 s after it flips."},
     {"4 to 4 s"}},
    // Once "1e+05 s".
    {"[Veltrask]\nScriptCheckingInterval = 25000\n", 1, {"kills a flipped vehicle only 100000 s (1.2 days) after the scan finds it"}},
    {"[Veltrask]\nCheckInterval = -3\n", 1, {"CheckInterval -3 scans"}},
    {"[Veltrask]\nCheckInterval = 2.5\n", 1, {"CheckInterval '2.5' is not a whole number: the plug-in uses 2"}},
    {"[Veltrask]\nChecksCount = 1\n", 1, {"ChecksCount 1 kills a flipped vehicle at its first check"}},
    {"[Veltrask]\nScriptCheckingInterval = 0\n", 1, {"ScriptCheckingInterval 0 makes every check come at the next tick"}},
    {"[Veltrask]\nScriptCheckingInterval = nan\n", 1, {"is not a number (NaN)"}},
    {"[Veltrask]\nScriptCheckingInterval = soon\n", 1, {"'soon' is not a number: the plug-in uses 1.0"}},
    {"[Veltrask]\nScriptCheckingInterval = 1e39\n", 1, {":2: warning: ScriptCheckingInterval '1e39' reads as an infinite period"}},
    {"[Veltrask]\nScriptCheckingInterval = inf\n", 1, {"'inf' reads as an infinite period", "no flipped vehicle is ever killed"}},
    {"[Veltrask]\nScriptCheckingInterval = 1e30\n", 1, {"kills a flipped vehicle only 4e+30 s after the scan finds it"}},
    {"[Veltrask]\nChecksCount = 3\nScriptCheckingInterval = 30000\n", 1, {":3: warning: ScriptCheckingInterval 30000 with ChecksCount 3"}},
    {"[Veltrask]\nChecksCount = 4\nScriptCheckingInterval = 21600\n", 0, {"no findings"}},
    {"[Veltrask]\n[\tVeltrask_RotateUpwardsPresets ]\n1 = Light_Buggy\n", 1, {":2: warning: blanks inside the brackets"}},
    {"[Other]\nx = 1\n", 1, {"check.ini: warning: no [Veltrask] section"}},
    {"[Veltrask]\n[Veltrask_RotateUpwardPresets]\n1 = Light_Buggy\n", 1,
     {":2: warning: unknown section [Veltrask_RotateUpwardPresets]: the plug-in never reads it (did you mean 'Veltrask_RotateUpwardsPresets'?)"}},
    {"[Veltrask]\n[Veltrask_DontFlipKillPresets]\n1 = Light_Buggy\n[Veltrask_RotateUpwardsPresets]\n1 = Light_Buggy\n", 1,
     {":5: warning: preset 'Light_Buggy' is in both lists (also line 3): it is turned upright"}},
    {"[Veltrask]\n[Veltrask_DontFlipKillPresets]\n1 = Recon_Drone\n2 = Recon_Drone\n3 =\n4 = \"Quoted\"\n", 1,
     {":4: warning: preset 'Recon_Drone' is listed twice", ":5: warning: empty preset name", ":6: warning: preset name \"Quoted\" has quotes"}},
    // A value the reader does not take is no value of that line: the default is in force.
    {"[Veltrask]\nChecksCount = 3 # three strikes\n", 1,
     {":2: warning: ChecksCount '3 # three strikes' is not a whole number: the plug-in uses 4",
      "ChecksCount              4            its default: line 2 is not a whole number"},
     {"ChecksCount              4            line 2"}},
    // Below every float is at the floor, not an infinite period.
    {"[Veltrask]\nScriptCheckingInterval = -inf\n", 1,
     {":2: warning: ScriptCheckingInterval '-inf' makes every check come at the next tick", "checked at every tick and killed at check 4"},
     {"first check never comes"}},
    {"[Veltrask]\nScriptCheckingInterval = -1e39\n", 1, {":2: warning: ScriptCheckingInterval '-1e39' makes every check come"}},
    // An infinite period says so once; the kill time is not worked out from a period not held.
    {"[Veltrask]\nScriptCheckingInterval = inf\nChecksCount = 2147483647\n", 1, {"'inf' reads as an infinite period"},
     {"ScriptCheckingInterval 1 with ChecksCount"}},
};

class SettingsCheckWarns : public ::testing::TestWithParam<CheckCase>
{
};

TEST_P(SettingsCheckWarns, OfWhatTheSilentPluginWouldDo)
{
    // Each run writes its own check.ini in a fresh Scratch and captures the report in a temporary
    // file.
    const CheckCase& c = GetParam();
    Scratch scratch;
    const std::string path = scratch.Write("check.ini", c.Text);
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    // Check_Settings prints to `out` and returns the number of warnings, or an error when the file
    // is refused.
    const text::Expected<int> warnings = sim::Check_Settings(path, out);
    // Maps the result as the command line does: 2 for an error, 0 for no warnings, 1 for any.
    const int status = !warnings ? 2 : *warnings == 0 ? 0 : 1;
    // Rewinds the temporary file so the printed report can be read back from its start.
    std::rewind(out);
    std::string printed;
    char buffer[4096];
    // Reads the report back piece by piece; a line longer than the buffer arrives in several
    // pieces and is joined all the same.
    while (std::fgets(buffer, sizeof(buffer), out) != nullptr) {
        printed += buffer;
    }
    std::fclose(out);
    EXPECT_EQ(status, c.Status) << c.Text << printed;
    for (const char* finding : c.Findings) {
        EXPECT_NE(printed.find(finding), std::string::npos) << "wanted '" << finding << "' in\n" << printed;
    }
    for (const char* wrong : c.Absent) {
        EXPECT_EQ(printed.find(wrong), std::string::npos) << "did not want '" << wrong << "' in\n" << printed;
    }
}

// Runs OfWhatTheSilentPluginWouldDo once for each entry of CheckCases.
INSTANTIATE_TEST_SUITE_P(EachFile, SettingsCheckWarns, ::testing::ValuesIn(CheckCases));

TEST(SettingsCheck, FindingsAreWarningsAboutALineOfTheFileInItsOrder)
{
    Scratch scratch;
    const std::string path = scratch.Write("lint.ini", "[Veltrask_RotateUpwardsPresets]\n1 = Light_Buggy\n[Veltrask]\n"
                                                       "ChecksCount = 0\n[Veltrask_DontFlipKillPresets]\n1 = Light_Buggy\n");
    INIClass ini;
    // Lint_Settings both fills `ini` from the file and returns the findings as diagnostics.
    const text::Expected<std::vector<text::Diagnostic>> findings = sim::Lint_Settings(path, ini);
    ASSERT_TRUE(findings) << findings.Error().Text();
    ASSERT_EQ(findings->size(), 2u);
    const text::Diagnostic& first = (*findings)[0];
    const text::Diagnostic& second = (*findings)[1];
    EXPECT_EQ(first.File, path);
    EXPECT_EQ(first.Line, 2) << "in the order of the file: the entry in both lists is told at the turning list's line";
    EXPECT_EQ(first.Level, text::Severity::Warning);
    EXPECT_EQ(first.Message, "preset 'Light_Buggy' is in both lists (also line 6): it is turned upright");
    EXPECT_EQ(second.Line, 4);
    EXPECT_EQ(second.Level, text::Severity::Warning);
    EXPECT_EQ(second.Message, "ChecksCount 0 kills a flipped vehicle at its first check");
    // The 99 fallback would show if the key were missing. Getting 0 proves that the file was read
    // into `ini`.
    EXPECT_EQ(ini.Get_Int("Veltrask", "ChecksCount", 99), 0) << "the file is read as the plug-in sees it";
    // A file the reader refuses is no list of findings but the one that refuses it.
    INIClass other;
    const text::Expected<std::vector<text::Diagnostic>> refused = sim::Lint_Settings(scratch.Write("bad.ini", "[Veltrask\n"), other);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.Error().Line, 1);
    EXPECT_EQ(refused.Error().Level, text::Severity::Error);
}

// JSON writes what it has no number for as JSON lines do, and says the checks come at every tick
// rather than giving them a kill time of 0 s; a value the reader did not take has no line.
TEST(SettingsCheck, JsonSaysWhatNoNumberCan)
{
    Scratch scratch;
    // An infinite period cannot be a JSON number. It is written as the string "-Infinity", as JSON
    // lines write it, and the kill time is null with checks_every_tick true.
    const Result minus = Run_Sim("--check '" + scratch.Write("m.ini", "[Veltrask]\nScriptCheckingInterval = -inf\n") + "' --json");
    EXPECT_NE(minus.Out.find("\"ScriptCheckingInterval\":{\"line\":2,\"value\":\"-Infinity\"}"), std::string::npos) << minus.Out;
    EXPECT_NE(minus.Out.find("\"checks_every_tick\":true"), std::string::npos) << minus.Out;
    EXPECT_NE(minus.Out.find("\"kill_after_found_s\":null"), std::string::npos) << minus.Out;
    const Result nan = Run_Sim("--check '" + scratch.Write("n.ini", "[Veltrask]\nScriptCheckingInterval = nan\n") + "' --json");
    EXPECT_NE(nan.Out.find("\"value\":\"NaN\""), std::string::npos) << nan.Out;
    const Result comment = Run_Sim("--check '" + scratch.Write("c.ini", "[Veltrask]\nChecksCount = 3 # three\n") + "' --json");
    // A value the reader rejects keeps its line only as ignored_line. The in-force entry has a
    // null line and the default value 4.
    EXPECT_NE(comment.Out.find("\"ChecksCount\":{\"ignored_line\":2,\"line\":null,\"value\":4}"), std::string::npos) << comment.Out;
    const Result clean = Run_Sim("--check '" + examples + "settings.ini' --json");
    EXPECT_NE(clean.Out.find("\"checks_every_tick\":false"), std::string::npos) << clean.Out;
    EXPECT_NE(clean.Out.find("\"kill_after_found_s\":4.0"), std::string::npos) << clean.Out;
}

// A file saved as UTF-16 has, read as bytes, none of the plug-in's sections: it is refused with
// its encoding named, by the check and wherever settings are read, never played with defaults.
TEST(SettingsCheck, AUtf16FileIsRefusedByItsEncoding)
{
    Scratch scratch;
    const std::string ascii = "[Veltrask]\r\nChecksCount = 3\r\n";
    // Builds the ASCII text as UTF-16: each byte paired with a zero byte, the zero first for
    // big-endian. A byte-order mark is prefixed when `mark` is set.
    const auto utf16 = [&](bool little, bool mark) {
        std::string out = mark ? (little ? std::string("\xFF\xFE") : std::string("\xFE\xFF")) : std::string();
        for (char c : ascii) {
            out += little ? std::string{c, '\0'} : std::string{'\0', c};
        }
        return out;
    };
    const struct
    {
        std::string Text;
        const char* Named;
    } files[] = {{utf16(true, true), "UTF-16 (little-endian, with a byte-order mark)"},
                 {utf16(true, false), "UTF-16 (little-endian)"},
                 {utf16(false, true), "UTF-16 (big-endian, with a byte-order mark)"},
                 {utf16(false, false), "UTF-16 (big-endian)"}};
    // All four forms of the file are written to the same unicode.ini path in turn.
    for (const auto& file : files) {
        const std::string path = scratch.Write("unicode.ini", file.Text);
        const Result checked = Run_Sim("--check '" + path + "'");
        EXPECT_EQ(checked.Status, 2) << file.Named;
        EXPECT_NE(checked.Err.find("unicode.ini:1: saved as " + std::string(file.Named) + ", which the server's settings reader"),
                  std::string::npos)
            << checked.Err;
        const Result played = Run_Sim("'" + examples + "default.scenario' --settings '" + path + "'");
        // Playing a scenario with the file as settings must also stop with status 2 and print
        // nothing to standard output.
        EXPECT_EQ(played.Status, 2) << "played with every default: " << played.Err;
        EXPECT_EQ(played.Out, "");
    }
    // The same text as plain bytes checks with status 0, so only the encoding causes the refusal.
    EXPECT_EQ(Run_Sim("--check '" + scratch.Write("ascii.ini", ascii) + "'").Status, 0) << "the same file as bytes is clean";
}

// A family of names on one of the plug-in's lookup chains once had "no findings", while the
// README warns of it and a long match refuses the same file.
TEST(SettingsCheck, AFamilyOnOneLookupChainIsAFinding)
{
    Scratch scratch;
    // Writes family.ini with ChecksCount 4 and `count` entries in the never-killed list. Each name
    // comes from `format` and the entry's index.
    const auto listed = [&](int count, const char* format) {
        std::string text = "[Veltrask]\nChecksCount = 4\n[Veltrask_DontFlipKillPresets]\n";
        for (int i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, format, i);
            text += std::to_string(i) + " = " + name + "\n";
        }
        return scratch.Write("family.ini", text);
    };
    const Result family = Run_Sim("--check " + Quoted(listed(100, "Tank_%04d")));
    EXPECT_EQ(family.Status, 1);
    EXPECT_NE(family.Out.find("family.ini:4: warning: 100 names of [Veltrask_DontFlipKillPresets] share one lookup chain (such "
                              "as 'Tank_0000' and 'Tank_0001'"),
              std::string::npos)
        << family.Out;
    // Fewer, or as many alike in the other characters (each on a chain of its own), are fine.
    for (const auto& [count, format] : {std::pair<int, const char*>{99, "Tank_%04d"}, {100, "T%04d_Tank"}}) {
        const Result fine = Run_Sim("--check " + Quoted(listed(count, format)));
        EXPECT_EQ(fine.Status, 0) << format << ": " << fine.Out;
    }
}

TEST(SettingsCheck, StatusThroughTheCommandLine)
{
    Scratch scratch;
    EXPECT_EQ(Run_Sim("--check '" + examples + "settings.ini'").Status, 0);
    EXPECT_EQ(Run_Sim("--check '" + scratch.Write("w.ini", "[Veltrask]\nChecksCount = 0\n") + "'").Status, 1);
    const Result unreadable = Run_Sim("--check '" + scratch.Write("u.ini", "[Veltrask\n") + "'");
    EXPECT_EQ(unreadable.Status, 2);
    EXPECT_NE(unreadable.Err.find("u.ini:1: section without a closing ']'"), std::string::npos) << unreadable.Err;
    // A refused file once printed the error alone: it says what the plug-in then holds.
    std::string said = unreadable.Out;
    // Joins the report's wrapped lines by turning each newline and two-blank indent into one
    // blank. Each search starts again from the beginning of the text.
    for (std::size_t at = said.find("\n  "); at != std::string::npos; at = said.find("\n  ")) {
        said.replace(at, 3, " ");
    }
    // Even a refused file reports what the plug-in holds: the values it had at load and both lists
    // empty.
    EXPECT_NE(said.find("u.ini: refused whole by the host's reader, so the plug-in is never handed it and nothing of it is "
                        "applied: the plug-in keeps what it held (at load: CheckInterval 3, ChecksCount 4, "
                        "ScriptCheckingInterval 1, and both lists empty)."),
              std::string::npos)
        << said;
    // The same refused file as JSON: applied is false, the refusal has its line, and in_force is
    // null.
    const Result refused_json = Run_Sim("--check '" + scratch.Path("u.ini") + "' --json");
    EXPECT_EQ(refused_json.Status, 2);
    const json refused = json::parse(refused_json.Out);
    EXPECT_EQ(refused["applied"], false);
    EXPECT_EQ(refused["refused"]["line"], 1);
    EXPECT_TRUE(refused["in_force"].is_null());
    // A file that cannot be read at all gives only an error, with nothing on standard output.
    const Result missing = Run_Sim("--check /nonexistent.ini");
    EXPECT_EQ(missing.Status, 2);
    EXPECT_EQ(missing.Out, "") << "a file that cannot be read is only an error";
}

// --- Random matches ---

TEST(RandomMatch, TheSameSeedGivesTheSameReportByteForByte)
{
    // Seed, size, length and settings are fixed, so two runs must match byte for byte.
    const std::string args = "--random 42 --vehicles 300 --length 300 --settings '" + examples + "settings.ini'";
    const Result first = Run_Sim(args);
    const Result second = Run_Sim(args);
    ASSERT_EQ(first.Status, 0) << first.Err;
    EXPECT_EQ(first.Out, second.Out);
    EXPECT_NE(first.Out.find("Killed though they would soon have recovered alone"), std::string::npos);
    // The report fits a terminal of 80 columns.
    std::size_t start = 0;
    while (start < first.Out.size()) {
        // min turns npos into the output's size when the last line has no newline. start then
        // moves past the end and the loop stops.
        const std::size_t end = std::min(first.Out.find('\n', start), first.Out.size());
        EXPECT_LE(end - start, 80u) << first.Out.substr(start, end - start);
        start = end + 1;
    }
    // The throughput goes to standard error because it can differ between runs; standard output
    // stays comparable.
    EXPECT_NE(first.Err.find("ticks/s"), std::string::npos) << "the throughput goes to standard error";
    // A different seed must give a different report, so the match above is not just fixed output.
    EXPECT_NE(Run_Sim("--random 43 --vehicles 300 --length 300 --settings '" + examples + "settings.ini'").Out, first.Out);

    // The JSON stream of a random match is deterministic as well.
    const Result json_first = Run_Sim("--random 9 --vehicles 20 --length 60 --json");
    EXPECT_EQ(json_first.Out, Run_Sim("--random 9 --vehicles 20 --length 60 --json").Out);
}

}  // namespace
