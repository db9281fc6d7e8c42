// One JSON object per line for every journal event and every action of the simulator.
#include <cmath>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "JsonPeriod.h"
#include "Overloaded.h"
#include "Report.h"
#include "SourceJson.h"

namespace sim {

namespace {

// The host's name for an event a plug-in subscribes to, as the JSON tells it.
const char* Event_Type_Name(int type)
{
    // Only the three event kinds the simulator knows get a name; any other number still gets a
    // line, named "unknown", and its number stays in "event_type".
    switch (type) {
    case EVENT_GLOBAL_SETTINGS: return "global-settings";
    case EVENT_LEVEL_LOADED: return "level-loaded";
    case EVENT_TICK: return "tick";
    default: return "unknown";
    }
}

}  // namespace

void JsonLines::On_Loaded() { Name_Plugin(); }

void JsonLines::Name_Plugin()
{
    // The Named flag keeps the plugin line to one per output. With no plug-in set, nothing is
    // written and Named stays false, so a later call can still write it.
    if (Plugin == nullptr || Named) {
        return;
    }
    Named = true;
    // The plugin line is stamped at time 0, tick 0, as coming from the simulator itself.
    const nlohmann::json line{{"time", 0.0}, {"tick", 0}, {"event", "plugin"}, {"source", "simulator"}, {"plugin", Plugin_Json(*Plugin)}};
    // With an indent of -1 the dump is compact and on one line, which keeps one object per line.
    std::fprintf(Out, "%s\n", line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}

void JsonLines::On(const Happening& h)
{
    // The plugin line is written first, so it comes before the first event even if On_Loaded was
    // never called.
    Name_Plugin();
    using nlohmann::json;
    json line;
    line["time"] = h.Time;
    line["tick"] = h.Tick;
    line["event"] = h.Event;
    // A happening with a journal entry came from the plug-in's host; one without came from the
    // scenario.
    line["source"] = h.Entry() != nullptr ? "journal" : "scenario";
    if (h.Object != nullptr) {
        line["vehicle"] = h.Object->Name;
        line["preset"] = h.Object->Preset;
        // Each object's name is remembered by its id, so a later Damaged event can name its
        // damager by that id.
        Names[h.Object->Id] = h.Object->Name;
    }
    if (h.Pose() != nullptr) {
        line["roll"] = h.Pose()->Roll;
        line["pitch"] = h.Pose()->Pitch;
        line["yaw"] = h.Pose()->Yaw;
    }
    if (h.Settings() != nullptr) {
        line["settings"] = *h.Settings();
    }
    if (const auto* skipped = std::get_if<happened::Skipped>(&h.Kind)) {
        // A skipped action overwrites any "vehicle" set above with the name the skip carries.
        line["vehicle"] = *skipped->Name;
        line["action"] = skipped->Action;
    }
    if (h.What() == Happened::Spawn) {
        line["is_vehicle"] = h.Object->IsVehicle;
        line["mode"] = h.Object->Mode;
    }
    if (const standin::JournalEntry* j = h.Entry()) {
        namespace events = standin::events;
        if (const char* script = j->Script()) {
            line["script"] = script;
        }
        // Each kind writes what it carries.
        std::visit(Overloaded{
                       [&](const events::Subscribed& e) {
                           line["event_type"] = e.EventType;
                           line["event_type_name"] = Event_Type_Name(e.EventType);
                       },
                       [&](const events::Unsubscribed& e) {
                           line["event_type"] = e.EventType;
                           line["event_type_name"] = Event_Type_Name(e.EventType);
                       },
                       [&](const events::TimerStarted& e) {
                           line["period"] = Period_Json<json>(e.Period);
                           line["number"] = e.Number;
                       },
                       [&](const events::TimerExpired& e) { line["number"] = e.Number; },
                       [&](const events::Damaged& e) {
                           line["amount"] = e.Amount;
                           line["warhead"] = e.Warhead;
                           // An id never seen in a happening, or erased by Destroyed, gives a null
                           // damager rather than a stale name.
                           const auto damager = Names.find(e.Damager);
                           line["damager"] = damager != Names.end() ? json(damager->second) : json(nullptr);
                       },
                       [&](const events::TransformSet& e) {
                           json rows = json::array();
                           for (const auto& row : e.Transform.Row) {
                               // Each of the matrix's rows becomes a four-number array, so
                               // "transform" is an array of rows.
                               rows.push_back({row[0], row[1], row[2], row[3]});
                           }
                           line["transform"] = rows;
                       },
                       [&](const events::PositionSet& e) { line["position"] = {e.Position.X, e.Position.Y, e.Position.Z}; },
                       [&](const events::Destroyed&) { Names.erase(j->Object); },
                       [](const auto&) {},
                   },
                   j->Data);
    }
    // Names and paths are bytes, not always UTF-8 (Latin-1 preset names are real): a byte that is
    // not part of valid UTF-8 is written as U+FFFD, so every line stays valid JSON.
    std::fprintf(Out, "%s\n", line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}

void JsonLines::Outcomes(const Stories& stories, int rate)
{
    using nlohmann::json;
    // The first time in the list, or null when the list is empty.
    const auto at = [](const std::vector<double>& times) { return times.empty() ? json(nullptr) : json(times.front()); };
    for (const Story& s : stories.All()) {
        json line;
        line["time"] = stories.End_Time();
        // The end time is given as a tick at `rate` and rounded: 12.34 s at 30 ticks a second is
        // 370.2, written as 370.
        line["tick"] = static_cast<std::int64_t>(std::llround(stories.End_Time() * rate));
        line["event"] = "outcome";
        line["source"] = "summary";
        line["vehicle"] = s.Info.Name;
        line["preset"] = s.Info.Preset;
        line["is_vehicle"] = s.Info.IsVehicle;
        line["mode"] = s.Info.Mode;
        line["flipped_at"] = s.FlippedSpans.empty() ? json(nullptr) : json(s.FlippedSpans.front().first);
        line["found_at"] = s.Attached.empty() ? json(nullptr) : json(s.Attached.front().first);
        // A negative Killed means the object was never killed, written as null.
        line["killed_at"] = s.Killed >= 0 ? json(s.Killed) : json(nullptr);
        line["righted_at"] = at(s.RightedByPlugin);
        // Up by itself, while flipped: the time the outcome names.
        line["recovered_at"] = s.SelfRecoveries.empty() ? json(nullptr) : json(s.SelfRecoveries.back());
        line["checks"] = s.Checks.size();
        line["steps"] = s.Steps.size();
        line["lying_flipped_at_end"] = s.Flipped_Now();
        line["never_handled"] = s.Never_Handled();
        line["lifted_without_end"] = s.Lifted_Without_End();
        line["outcome"] = s.Outcome();
        std::fprintf(Out, "%s\n", line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    }
}

}  // namespace sim
