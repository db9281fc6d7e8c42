// A sweep's targets and its pick: what a target says, when a point holds, which point is picked,
// the pick played again on seeds the sweep never saw, the exit status that says whether there is
// an answer, a sweep that keeps its values through reloads; and the fleet and settings files
// disagreeing on a name.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <tinyxml2.h>

#include "Report.h"
#include "SettingsFile.h"
#include "SimSupport.h"
#include "Sweep.h"
#include "TestSupport.h"

namespace {

using nlohmann::json;
using test::Quoted;
using test::Result;
using test::Run_Sim;
using test::Scratch;

const std::string fleet = Quoted(VELTRASK_SOURCE_DIR "/examples/fleet.txt");
const std::string settings_example = Quoted(VELTRASK_SOURCE_DIR "/examples/settings.ini");

TEST(SweepTargets, SayAFigureItsBoundAndThePresetsItCovers)
{
    struct Case
    {
        const char* Text;
        sim::Figure What;
        std::vector<std::string> Presets;
        bool AtMost;
        double Bound;
        const char* Tidied;
    };
    for (const Case& c : {
             Case{"needless<=10%", sim::Figure::Needless, {}, true, 10, "needless<=10%"},
             Case{"lost<=20", sim::Figure::Lost, {}, true, 20, "lost<=20%"},
             Case{"Heavy_Tank,Medium_Tank:kill90<=6", sim::Figure::Kill90, {"Heavy_Tank", "Medium_Tank"}, true, 6,
                  "Heavy_Tank,Medium_Tank:kill90<=6 s"},
             Case{"Light_Buggy:kill50<=4.5s", sim::Figure::Kill50, {"Light_Buggy"}, true, 4.5, "Light_Buggy:kill50<=4.5 s"},
             Case{"lying<=6", sim::Figure::Lying, {}, true, 6, "lying<=6 s"},
             Case{"kills>=50", sim::Figure::Kills, {}, false, 50, "kills>=50"},
         }) {
        const text::Expected<sim::SweepTarget> t = sim::Parse_Target(c.Text);
        ASSERT_TRUE(t) << c.Text << ": " << t.Error().Text();
        EXPECT_EQ(t->What, c.What) << c.Text;
        EXPECT_EQ(t->Presets, c.Presets) << c.Text;
        EXPECT_EQ(t->AtMost, c.AtMost) << c.Text;
        EXPECT_EQ(t->Bound, c.Bound) << c.Text;
        EXPECT_EQ(t->Text(), c.Tidied);
    }
    for (const char* bad : {"fast", "needless<=-3", "needless<=150%", "needless<10", "speed<=3", ":kill90<=6",
                            "Heavy_Tank,,Medium_Tank:kill90<=6", "Heavy_Tank,:lying<=1", "kill90<=6%", "kills>=0x10",
                            "lying<=", "needless<=10%%"}) {
        const text::Expected<sim::SweepTarget> t = sim::Parse_Target(bad);
        ASSERT_FALSE(t) << bad;
        EXPECT_NE(t.Error().Text().find(std::string("not '") + bad + "'"), std::string::npos) << t.Error().Text();
    }
}

// One seed at 10.03% read as "10.0%", which looks met, beside a bound of 10%.
TEST(SweepTargets, AFigureThatMissesItsBoundIsNeverShownOnIt)
{
    const sim::SweepTarget needless = *sim::Parse_Target("needless<=10%");
    EXPECT_EQ(sim::Figure_Text(needless, 9.96), "10.0%") << "met: rounded as ever";
    EXPECT_EQ(sim::Figure_Text(needless, 10.03), "10.03%");
    EXPECT_EQ(sim::Figure_Text(needless, 10.0004), "10.0004%");
    EXPECT_EQ(sim::Figure_Text(needless, 12.34), "12.3%");
    const sim::SweepTarget kill = *sim::Parse_Target("kill90<=6");
    EXPECT_EQ(sim::Figure_Text(kill, 6.001), "6.001 s");
    EXPECT_EQ(sim::Figure_Text(*sim::Parse_Target("kills>=50"), 49.6), "49.6");
    EXPECT_EQ(sim::Figure_Text(*sim::Parse_Target("kills>=50"), 51), "51");
}

// A match's result whose figures are `needless` percent of 1000 kills and `lying` seconds a
// decided flip.
sim::RandomResult Result_Of(double needless, double lying)
{
    sim::RandomResult r;
    r.Options.Rate = 10;
    r.Outcomes[sim::Killed].Count = 1000;
    r.WouldHaveRecovered.Count = static_cast<std::int64_t>(needless * 10);
    r.KillableFlips = 1;
    r.KillableLyingTicks = static_cast<std::int64_t>(lying * 10);
    return r;
}

TEST(SweepVerdict, APointHoldsOnlyWhenEverySeedMeetsEveryTarget)
{
    sim::SweepSpec spec;
    spec.Axes = {{"ChecksCount", {2, 3, 4, 5, 6}}};
    spec.Seeds = 2;
    const std::vector<sim::RandomResult> results = {
        Result_Of(9.0, 5), Result_Of(11.0, 5),   // a mean of 10% on the bound, one seed past it
        Result_Of(10.5, 5), Result_Of(10.5, 5),  // a little past it on both
        Result_Of(4.0, 7), Result_Of(4.5, 7),    // holds, with the fewest needless kills
        Result_Of(6.0, 6), Result_Of(6.5, 6),    // holds, with less time lying
        Result_Of(10.0, 5), Result_Of(2.0, 5),   // both seeds meet 10%, but so far apart that a third may well not
    };
    const std::vector<sim::SweepTarget> needless{*sim::Parse_Target("needless<=10%")};
    sim::SweepVerdict v = sim::Judge_Sweep(spec, results, needless);
    EXPECT_EQ(v.Holding, (std::vector<std::size_t>{2, 3}));
    EXPECT_EQ(v.Pick, 3u) << "the least time lying of the points that hold";
    // A point is judged by the worse of its worst seed and the 95% bound on a further one:
    // 6.25% + t(1) 6.314 x 0.354 x sqrt(1.5).
    EXPECT_NEAR(sim::Judged_Of(spec, results, 3, needless[0]), 6.25 + 6.314 * std::sqrt(0.125) * std::sqrt(1.5), 1e-9);
    EXPECT_EQ(sim::Judged_Of(spec, results, 1, needless[0]), 10.5) << "no spread: the worst seed";

    // With every target a time, the pick spends least on needless kills.
    v = sim::Judge_Sweep(spec, results, {*sim::Parse_Target("lying<=7")});
    EXPECT_EQ(v.Holding, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(v.Pick, 2u) << "a mean of 4.25% needless against 6% and more";

    // Every target must hold: none does here, and the closest is the least excess over a bound.
    v = sim::Judge_Sweep(spec, results, {needless[0], *sim::Parse_Target("lying<=5.5")});
    EXPECT_FALSE(v.Holds());
    EXPECT_EQ(v.Pick, 1u) << "10.5% is 5% past its bound; 11% is 10%, 6 s is 9%";
}

// The goal of an operator with a fleet: kill few vehicles that would have got up alone, and kill
// a stuck tank soon.
const std::string fleet_sweep = "--random 1 --vehicles 300 --length 600 --fleet " + fleet +
                                " --sweep ChecksCount=2,4 --sweep ScriptCheckingInterval=1,2 --seeds 2";

TEST(SweepPick, IsPlayedAgainOnSeedsTheSweepNeverPlayedAndTheReportSaysHowItFared)
{
    Scratch scratch;
    Result r = Run_Sim(fleet_sweep + " --target 'lost<=40%' --target 'Heavy_Tank,Medium_Tank:kill90<=12' --check-seeds 4 " +
                       "--summary-json " + Quoted(scratch.Path("s.json")));
    ASSERT_EQ(r.Status, 0) << r.Err << r.Out;
    EXPECT_NE(r.Out.find("  <1> lost<=40%\n  <2> Heavy_Tank,Medium_Tank:kill90<=12 s\n"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("Played again on 4 seeds the sweep never played (3 to 6):\n  seed 3: <1> "), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("It holds on all 4."), std::string::npos) << r.Out;
    const json s = json::parse(scratch.Read("s.json"));
    ASSERT_EQ(s["targets"].size(), 2u);
    EXPECT_EQ(s["targets"][1]["presets"], json({"Heavy_Tank", "Medium_Tank"}));
    ASSERT_EQ(s["targets"][1]["per_seed"].size(), 4u);
    for (const json& point : s["targets"][1]["per_seed"]) {
        EXPECT_EQ(point.size(), 2u);
    }
    const json& pick = s["pick"];
    EXPECT_TRUE(pick["holds"]);
    EXPECT_TRUE(pick["holds_on_fresh_seeds"]);
    ASSERT_EQ(pick["fresh_seeds"].size(), 4u);
    EXPECT_EQ(pick["fresh_seeds"][0]["seed"], 3);
    // What the sweep's table said of the pick is what holds: its worst seed meets both bounds.
    const std::size_t point = pick["point"];
    EXPECT_LE(s["targets"][0]["worst_seed"][point].get<double>(), 40.0);
    EXPECT_LE(s["targets"][1]["worst_seed"][point].get<double>(), 12.0);

    // A target nothing meets is no answer: the closest is named and the status says so.
    r = Run_Sim(fleet_sweep + " --target 'lost<=1%' --summary-json " + Quoted(scratch.Path("none.json")));
    EXPECT_EQ(r.Status, 1) << r.Err;
    EXPECT_NE(r.Out.find("No setting swept meets the target on each of its 2 seeds and at the bound for a\n  further seed; the closest is"), std::string::npos) << r.Out;
    EXPECT_EQ(r.Out.find("Played again"), std::string::npos) << r.Out;
    const json none = json::parse(scratch.Read("none.json"));
    EXPECT_FALSE(none["pick"]["holds"]);
    EXPECT_TRUE(none["holding"].empty());
}

TEST(SweepPick, APickThatMissesOnFreshSeedsExitsOne)
{
    // One seed shows no spread at all: its 9.5% is taken as it is, and a fresh seed misses.
    const Result r = Run_Sim("--random 1 --vehicles 300 --length 600 --fleet " + fleet +
                             " --sweep ChecksCount=2,4 --sweep ScriptCheckingInterval=1,2 --target 'needless<=10%' --check-seeds 6");
    EXPECT_EQ(r.Status, 1) << r.Out << r.Err;
    EXPECT_NE(r.Out.find("Played again on 6 seeds the sweep never played (2 to 7):\n  seed 2: <1> 7.4%\n  seed 3: <1> 7.1%\n"
                         "  seed 4: <1> 10.7% (missed)\n"),
              std::string::npos)
        << r.Out;
    EXPECT_NE(r.Out.find("  It misses on 1 of 6:"), std::string::npos) << r.Out;
}

TEST(SweepPick, TargetsAreCheckedAgainstTheFleetAndTheOptions)
{
    for (const std::string& bad : {fleet_sweep + " --target 'Recon_Dron:kills>=1'", fleet_sweep + " --target 'heavy_tank:kills>=1'",
                                   std::string("--random 1 --sweep ChecksCount=2,3 --target 'Heavy_Tank:kills>=1'"),
                                   std::string("--random 1 --sweep ChecksCount=2,3 --check-seeds 2"),
                                   fleet_sweep + " --target 'kills>=1' --check-seeds -1"}) {
        const Result r = Run_Sim(bad);
        EXPECT_EQ(r.Status, 2) << bad;
        EXPECT_FALSE(r.Err.empty()) << bad;
    }
    const Result r = Run_Sim(fleet_sweep + " --target 'Recon_Dron:kills>=1'");
    EXPECT_NE(r.Err.find("--target Recon_Dron:kills>=1: Recon_Dron is no preset of the fleet "), std::string::npos) << r.Err;
}

// The chart answers the question: the axes are the targets' own figures, their bounds drawn and
// named, the pick in the title, ringed and labelled alone (with the points on its spot said), and
// the spread between seeds drawn.
TEST(SweepChart, ShowsTheTargetsThePickAndTheSpread)
{
    const Result r = Run_Sim("--random 1 --vehicles 300 --length 600 --fleet " + fleet + " --settings " + settings_example +
                             " --sweep ChecksCount=2,4 --sweep ScriptCheckingInterval=0.5,1 --seeds 3 --target 'lost<=12%' "
                             "--target 'Heavy_Tank,Medium_Tank:kill90<=12' --target 'kills>=10' --svg -");
    ASSERT_EQ(r.Status, 0) << r.Err;
    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.Parse(r.Out.c_str(), r.Out.size()), tinyxml2::XML_SUCCESS) << r.Out;
    std::map<std::string, int> texts;
    std::vector<std::string> bold;
    int dots = 0, rings = 0, dashed = 0, spreads = 0;
    for (const tinyxml2::XMLElement* e = doc.RootElement()->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
        const std::string name = e->Name();
        const char* fill = e->Attribute("fill");
        if (name == "circle") {
            ++(fill != nullptr && std::string(fill) == "#1e88e5" ? dots : rings);
        } else if (name == "line" && e->Attribute("stroke-dasharray") != nullptr) {
            ++dashed;
        } else if (name == "path" && std::string(e->Attribute("stroke")) == "#90caf9") {
            ++spreads;
        } else if (name == "text" && e->GetText() != nullptr) {
            ++texts[e->GetText()];
            if (e->Attribute("font-weight") != nullptr) {
                bold.push_back(e->GetText());
            }
        }
    }
    EXPECT_EQ(texts["Sweep of ChecksCount x ScriptCheckingInterval: the pick is ChecksCount 2, ScriptCheckingInterval 1"], 1);
    EXPECT_EQ(texts["would have got up alone, but killed (% of those flips)"], 1);
    EXPECT_EQ(texts["seconds from a flip to its kill (90th percentile), Heavy_Tank, Medium_Tank"], 1);
    EXPECT_EQ(dashed, 2);
    EXPECT_EQ(texts["lost<=12%"], 1);
    EXPECT_EQ(texts["Heavy_Tank,Medium_Tank:kill90<=12 s"], 1);
    EXPECT_EQ(texts["also: kills>=10"], 1) << "a target no axis shows is named beside the chart";
    // Four points, two of them on one spot (2 checks a second apart kill when 4 half a second
    // apart do), and only the pick's label says so.
    EXPECT_EQ(dots, 3);
    EXPECT_EQ(rings, 2) << "the pick's, and the legend's";
    EXPECT_EQ(bold, std::vector<std::string>{"2, 1 (= 4, 0.5)"});
    EXPECT_EQ(texts["2, 0.5"], 1);
    EXPECT_EQ(texts["4, 1"], 1);
    EXPECT_EQ(spreads, 4 + 1) << "one a point, one in the legend";
}

// All three numbers can be swept at once: every point sets all three, the JSON names each.
TEST(SweepGrid, OfThreeSettingsSetsEachInEveryPoint)
{
    Scratch scratch;
    const Result r = Run_Sim("--random 1 --vehicles 100 --length 120 --sweep CheckInterval=1,3 --sweep ChecksCount=2,4 --sweep "
                             "ScriptCheckingInterval=0.5,1 --summary-json " + Quoted(scratch.Path("g.json")));
    ASSERT_EQ(r.Status, 0) << r.Err;
    const json g = json::parse(scratch.Read("g.json"));
    EXPECT_EQ(g["sweep"], "CheckInterval");
    EXPECT_EQ(g["sweep3"], "ScriptCheckingInterval");
    ASSERT_EQ(g["runs"].size(), 8u);
    // The last setting varies fastest: point 4 is 3, 2, 0.5.
    const json& at = g["runs"][4]["settings"]["at_start"];
    EXPECT_EQ(at["CheckInterval"], 3);
    EXPECT_EQ(at["ChecksCount"], 2);
    EXPECT_EQ(at["ScriptCheckingInterval"], 0.5);
    EXPECT_EQ(g["runs"][4]["value3"], 0.5);
    const Result table = Run_Sim("--random 1 --vehicles 100 --length 120 --sweep CheckInterval=1,3 --sweep ChecksCount=2,4 --sweep "
                                 "ScriptCheckingInterval=0.5,1");
    EXPECT_NE(table.Out.find("Interval, Checks, Period   flips"), std::string::npos) << table.Out;
    EXPECT_NE(table.Out.find("\n               3, 2, 0.5 "), std::string::npos) << table.Out;
}

TEST(SweepHeader, NamesTheFleetAndTheReloadsThatKeepTheSweptValues)
{
    Scratch scratch;
    const std::string reload = Quoted(scratch.Write("later.ini", "[Veltrask]\nChecksCount = 3\nScriptCheckingInterval = 1\n"));
    const Result r = Run_Sim("--random 1 --vehicles 300 --length 600 --fleet " + fleet + " --sweep ChecksCount=2,8 --reload 60=" +
                             reload + " --summary-json " + Quoted(scratch.Path("s.json")));
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_NE(r.Out.find("the fleet of " + std::string(VELTRASK_SOURCE_DIR) + "/examples/fleet.txt: 7 presets"), std::string::npos) << r.Out;
    EXPECT_EQ(r.Out.find("mix 60:20:15:5"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("with the swept values in place"), std::string::npos) << r.Out;
    // Each point plays what the operator would get with its value in both files: the reload's own
    // ChecksCount 3 would otherwise undo the sweep after 60 s.
    const json s = json::parse(scratch.Read("s.json"));
    ASSERT_EQ(s["runs"].size(), 2u);
    const std::string start = Quoted(scratch.Write("start8.ini", "[Veltrask]\nChecksCount = 8\n"));
    const std::string later = Quoted(scratch.Write("later8.ini", "[Veltrask]\nChecksCount = 8\nScriptCheckingInterval = 1\n"));
    const Result plain = Run_Sim("--random 1 --vehicles 300 --length 600 --fleet " + fleet + " --settings " + start + " --reload 60=" +
                                 later + " --summary-json " + Quoted(scratch.Path("plain.json")));
    ASSERT_EQ(plain.Status, 0) << plain.Err;
    const json p = json::parse(scratch.Read("plain.json"));
    EXPECT_EQ(s["runs"][1]["outcomes"], p["outcomes"]);
    EXPECT_EQ(s["runs"][1]["lying_flipped_seconds"], p["lying_flipped_seconds"]);
}

// Matches played at once in processes of their own print what one after another prints, byte for
// byte: the report, its JSON with every match's figures, the chart, the fresh seeds.
TEST(SweepJobs, PrintWhatOneAfterAnotherPrints)
{
    Scratch scratch;
    const std::string reload = Quoted(scratch.Write("later.ini", "[Veltrask]\nCheckInterval = 1\n[Veltrask_DontFlipKillPresets]\n"
                                                                 "1 = Heavy_Tank\n"));
    const std::string sweep = "--random 5 --vehicles 200 --length 300 --fleet " + fleet + " --settings " + settings_example +
                              " --reload 100=" + reload + " --sweep ChecksCount=2..4 --sweep ScriptCheckingInterval=0.5,1 --seeds 2" +
                              " --target 'Medium_Tank:kill90<=9' --target 'needless<=40%' --check-seeds 2";
    std::string outputs[2];
    for (int k = 0; k < 2; ++k) {
        const std::string jobs = k == 0 ? "1" : "3";
        const Result r = Run_Sim(sweep + " --jobs " + jobs + " --svg " + Quoted(scratch.Path("c" + jobs + ".svg")) + " --summary-json " +
                                 Quoted(scratch.Path("s" + jobs + ".json")));
        ASSERT_LE(r.Status, 1) << r.Err;
        outputs[k] = r.Out + scratch.Read("c" + jobs + ".svg") + scratch.Read("s" + jobs + ".json");
        // A line a match on standard error, in the order of the matches, when it is no terminal.
        EXPECT_NE(r.Err.find("veltrask-sim: ChecksCount = 2, ScriptCheckingInterval = 0.5, seed 5 played in "), std::string::npos);
        EXPECT_LT(r.Err.find("ScriptCheckingInterval = 0.5, seed 6 played"), r.Err.find("ScriptCheckingInterval = 1, seed 5 played"));
    }
    EXPECT_NE(outputs[0].find("Played again on 2 seeds"), std::string::npos) << outputs[0];
    EXPECT_EQ(outputs[0], outputs[1]);
    EXPECT_EQ(Run_Sim(sweep + " --jobs 0").Status, 2);
    EXPECT_EQ(Run_Sim("--random 1 --jobs 2").Status, 2) << "--jobs is a sweep's";
}

// A name the settings list that the fleet spells otherwise is a preset the plug-in treats as
// unlisted: on a server, the exempt drones killed.
TEST(FleetAndSettings, NamesTheyDisagreeOnAreWarnedOfInTheReportAndItsJson)
{
    Scratch scratch;
    const std::string typos = Quoted(scratch.Write("typos.ini", "[Veltrask_DontFlipKillPresets]\n1 = Recon_Dron\n2 = supply_truck\n"
                                                                "3 = Big_Crane\n[Veltrask_RotateUpwardsPresets]\n1 = Light_Buggy\n"));
    const std::string later = Quoted(scratch.Write("later.ini", "[Veltrask_RotateUpwardsPresets]\n1 = scout_jeep\n"));
    const std::string match = "--random 1 --vehicles 100 --length 60 --fleet " + fleet + " --settings " + typos + " --reload 30=" + later;
    Result r = Run_Sim(match + " --summary-json " + Quoted(scratch.Path("s.json")));
    ASSERT_EQ(r.Status, 0) << r.Err;
    r = Run_Sim(match);
    EXPECT_NE(r.Out.find("Warnings:\n  ! [Veltrask_DontFlipKillPresets] lists 'Recon_Dron', a preset the fleet does\n"
                         "    not have (is it the fleet's 'Recon_Drone'? Its vehicles are killed when they\n"
                         "    lie flipped: names must match exactly).\n"),
              std::string::npos)
        << r.Out;
    const json s = json::parse(scratch.Read("s.json"));
    const std::vector<std::string> found = s["fleet_mismatches"];
    ASSERT_EQ(found.size(), 4u) << s["fleet_mismatches"].dump();
    EXPECT_NE(found[1].find("'supply_truck', a preset the fleet does not have: it differs only in case from the fleet's "
                            "'Supply_Truck', whose vehicles are killed when they lie flipped"),
              std::string::npos)
        << found[1];
    EXPECT_EQ(found[2], "[Veltrask_DontFlipKillPresets] lists 'Big_Crane', a preset the fleet does not have");
    // A reload's lists count too, and what the plug-in does with the fleet's own name is said.
    EXPECT_NE(found[3].find("[Veltrask_RotateUpwardsPresets] lists 'scout_jeep'"), std::string::npos) << found[3];

    // The sweep warns of them too; the bundled pair agree.
    r = Run_Sim("--random 1 --vehicles 50 --length 60 --fleet " + fleet + " --settings " + typos + " --sweep ChecksCount=2,3");
    EXPECT_NE(r.Out.find("Warnings:\n  ! [Veltrask_DontFlipKillPresets] lists 'Recon_Dron'"), std::string::npos) << r.Out;
    r = Run_Sim("--random 1 --vehicles 50 --length 60 --fleet " + fleet + " --settings " + settings_example + " --sweep ChecksCount=2,3");
    EXPECT_EQ(r.Out.find("Warnings:"), std::string::npos) << r.Out;
}

// The pick as the operator's own file: only the values change, every other byte stays.
TEST(PickAsAFile, TheValuesArePutInWhereTheReaderFindsThemAndNothingElseMoves)
{
    struct Case
    {
        const char* Why;
        std::string Before;
        std::string After;
    };
    const std::vector<std::pair<std::string, std::string>> pick{{"ChecksCount", "2"}, {"ScriptCheckingInterval", "0.5"}};
    for (const Case& c : {
             Case{"in place, in the file's spelling, its comment and line ends kept; a missing key after the last entry",
                  "; head\r\n[veltrask]\r\n  checkscount = 4 ; strikes\r\nCheckInterval=2\r\n\r\n[Other]\r\nChecksCount = 9\r\n",
                  "; head\r\n[veltrask]\r\n  checkscount = 2 ; strikes\r\nCheckInterval=2\r\nScriptCheckingInterval = "
                  "0.5\r\n\r\n[Other]\r\nChecksCount = 9\r\n"},
             Case{"a section of its own at the end, after a last line without an end",
                  "[Veltrask_RotateUpwardsPresets]\n1 = Light_Buggy",
                  "[Veltrask_RotateUpwardsPresets]\n1 = Light_Buggy\n\n[Veltrask]\nChecksCount = 2\nScriptCheckingInterval = 0.5\n"},
             Case{"an empty value and a colon", "\xEF\xBB\xBF[Veltrask]\nChecksCount =\nScriptCheckingInterval: 1 ; s\n",
                  "\xEF\xBB\xBF[Veltrask]\nChecksCount = 2\nScriptCheckingInterval: 0.5 ; s\n"},
             Case{"a section without entries", "[Veltrask]\n[Other]\na = 1\n",
                  "[Veltrask]\nChecksCount = 2\nScriptCheckingInterval = 0.5\n[Other]\na = 1\n"},
             Case{"no file: the host's platform's line ends", "", "[Veltrask]\r\nChecksCount = 2\r\nScriptCheckingInterval = 0.5\r\n"},
         }) {
        const text::Expected<std::string> written = sim::Settings_With_Values(c.Before, "my.ini", pick);
        ASSERT_TRUE(written) << c.Why << ": " << written.Error().Text();
        EXPECT_EQ(*written, c.After) << c.Why;
    }
    const text::Expected<std::string> refused = sim::Settings_With_Values("ChecksCount = 2\n", "my.ini", pick);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.Error().Text(), "my.ini:1: entry before any [section]");
}

TEST(PickAsAFile, IsWrittenWhenThePickHoldsAndChecksClean)
{
    Scratch scratch;
    const std::string mine = scratch.Write("mine.ini", "; my server\n[Veltrask]\nChecksCount = 6 ; strikes\n"
                                                       "[Veltrask_DontFlipKillPresets]\n1 = Recon_Drone\n");
    const std::string written = scratch.Path("pick.ini");
    Result r = Run_Sim(fleet_sweep + " --settings " + Quoted(mine) + " --target 'lost<=40%' --write-settings " + Quoted(written));
    ASSERT_EQ(r.Status, 0) << r.Err << r.Out;
    EXPECT_EQ(scratch.Read("pick.ini"), "; my server\n[Veltrask]\nChecksCount = 2 ; strikes\nScriptCheckingInterval = 2\n"
                                        "[Veltrask_DontFlipKillPresets]\n1 = Recon_Drone\n")
        << r.Out;
    r = Run_Sim("--check " + Quoted(written));
    EXPECT_EQ(r.Status, 0) << r.Out;
    // And it plays the pick: the same match with the file as the settings is the sweep's own.
    r = Run_Sim(fleet_sweep + " --settings " + Quoted(mine) + " --target 'lost<=40%' --summary-json " + Quoted(scratch.Path("s.json")));
    ASSERT_EQ(r.Status, 0) << r.Err;
    const json sweep = json::parse(scratch.Read("s.json"));
    const std::size_t pick = sweep["pick"]["point"];
    r = Run_Sim("--random 1 --vehicles 300 --length 600 --fleet " + fleet + " --settings " + Quoted(written) + " --summary-json " +
                Quoted(scratch.Path("p.json")));
    ASSERT_EQ(r.Status, 0) << r.Err;
    const json played = json::parse(scratch.Read("p.json"));
    EXPECT_EQ(played["outcomes"], sweep["runs"][pick * 2]["outcomes"]);
    EXPECT_EQ(played["settings"]["at_start"], sweep["runs"][pick * 2]["settings"]["at_start"]);

    // No pick that holds: nothing is written, and the status says there is no answer.
    const std::string none = scratch.Path("none.ini");
    r = Run_Sim(fleet_sweep + " --settings " + Quoted(mine) + " --target 'lost<=1%' --write-settings " + Quoted(none));
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find(none + " not written: the sweep has no pick that holds"), std::string::npos) << r.Err;
    EXPECT_FALSE(std::filesystem::exists(none));

    // Never over the operator's own file.
    r = Run_Sim(fleet_sweep + " --settings " + Quoted(mine) + " --target 'lost<=40%' --write-settings " + Quoted(mine));
    EXPECT_EQ(r.Status, 2);
    EXPECT_EQ(scratch.Read("mine.ini").substr(0, 12), "; my server\n");
    EXPECT_NE(scratch.Read("mine.ini").find("ChecksCount = 6"), std::string::npos);
    EXPECT_EQ(Run_Sim(fleet_sweep + " --write-settings " + Quoted(none)).Status, 2) << "needs a target";
}

}  // namespace
