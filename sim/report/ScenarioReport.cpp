/*
 * Plays one scenario with the plug-in and tells its story. A header names the scenario, its
 * length, its rate, the first settings file and the plug-in. A Stories observer always follows the
 * play, and when `out` is given either JSON lines or the readable timeline does too. After a
 * successful play it writes the per-object summary or the outcome lines, and draws the SVG chart
 * from the same stories when asked.
 */
#include "Report.h"

#include <fmt/format.h>

#include "Text.h"

namespace sim {

text::Status Tell_Scenario(const Scenario& scenario, const standin::PluginFile& plugin, const PlayOptions& options,
                           std::FILE* out, std::FILE* err, std::string& svg)
{
    // A negative InitialSettings index means no file was handed over at the start; otherwise it
    // indexes SettingsFiles.
    const std::string settings =
        scenario.InitialSettings < 0
            ? "none (the plug-in's values at load)"
            : Printable(scenario.SettingsFiles[static_cast<std::size_t>(scenario.InitialSettings)].Path);
    const PluginIdentity identity = Identify_Plugin(plugin);
    std::string header = fmt::format("{}: {:g} s of game at {} ticks/s, settings {}\n", Printable(scenario.File),
                                     scenario.Length, scenario.Rate, settings) +
                         Wrapped("Plug-in: " + Plugin_Text(identity), 80, "  ");
    header.pop_back();  // the timeline ends its header's last line
    Timeline timeline(out, header);
    JsonLines lines(out, &identity);
    Stories stories(scenario.Rate);
    // Stories is always attached because both the summary and the chart are built from it, even
    // when `out` is null and only the chart is wanted.
    std::vector<Observer*> observers{&stories};
    if (out != nullptr) {
        observers.push_back(options.Json ? static_cast<Observer*>(&lines) : &timeline);
    }
    // A failed play returns its status at once, so no summary, outcome line or chart is made from
    // a partial run.
    if (text::Status played = Play_Scenario(scenario, plugin, observers, options.Progress, err); !played) {
        return played;
    }
    if (out != nullptr && !options.Json) {
        stories.Print_Summary(out);
    }
    if (out != nullptr && options.Json) {
        lines.Outcomes(stories, scenario.Rate);
    }
    if (options.Chart) {
        // The chart title uses bare file names rather than the printable full paths of the text
        // header, so it stays short.
        const std::string chart_settings = scenario.InitialSettings < 0
                                               ? std::string("none (the values at load)")
                                               : scenario.SettingsFiles[static_cast<std::size_t>(scenario.InitialSettings)].Path;
        svg = Svg_Chart(stories, File_Name(scenario.File) + ", settings " + File_Name(chart_settings) + ", plug-in " +
                                     File_Name(identity.File) + (identity.Version.empty() ? "" : " " + identity.Version));
    }
    return {};
}

}  // namespace sim
