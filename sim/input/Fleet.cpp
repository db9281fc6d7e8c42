/*
 * Parses the world options given on the command line and loads a fleet file into presets. Each
 * non-blank line of the fleet file names a preset and its share of the vehicles, followed by
 * option/value pairs that override a copy of the base World. Each preset must then pass
 * Check_World. Reading stops at the first faulty line and reports it with its line number. At the
 * end, the shares must add up to a positive, finite total.
 */
#include "Fleet.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "Text.h"

namespace sim {

text::Status Parse_Recover_Time(const std::string& text, World& world)
{
    // Splits at the first "..": "0.5..12" gives 0.5 to 12, and "5..3" is refused because TO is
    // below FROM. `world` is written only after every check passes.
    const std::size_t dots = text.find("..");
    double from = 0;
    double to = 0;
    if (dots == std::string::npos || !Parse_Finite(text.substr(0, dots), from) || !Parse_Finite(text.substr(dots + 2), to) ||
        from < 0 || to < from) {
        return text::Failure("--recover-time takes seconds as FROM..TO, 0 <= FROM <= TO (for instance 0.5..12), not '" + text + "'");
    }
    world.RecoverFrom = from;
    world.RecoverTo = to;
    return {};
}

text::Status Parse_Mix(const std::string& text, World& world)
{
    double shares[4];
    std::size_t start = 0;
    double total = 0;
    for (int i = 0; i < 4; ++i) {
        // The first three shares end at a colon and the fourth runs to the end of the text, so
        // "60:20:15:5" gives 60, 20, 15 and 5.
        const std::size_t colon = i < 3 ? text.find(':', start) : text.size();
        if (colon == std::string::npos || !Parse_Finite(text.substr(start, colon - start), shares[i]) || shares[i] < 0) {
            return text::Failure("--mix takes four shares ORDINARY:TURNED:EXEMPT:MODE4 (for instance 60:20:15:5), not '" + text + "'");
        }
        total += shares[i];
        start = colon + 1;
    }
    // Shares that are all zero leave no vehicle to pick, so they are refused.
    if (total <= 0) {
        return text::Failure("--mix needs a share above 0, not '" + text + "'");
    }
    // Each share is finite on its own, but their sum can still overflow to infinity.
    if (!std::isfinite(total)) {
        return text::Failure("--mix takes shares that add up to a finite number, not '" + text + "'");
    }
    // The shares are copied only after all four parse and their total is valid, so a failure
    // leaves world.Mix untouched.
    std::copy(shares, shares + 4, world.Mix);
    return {};
}

text::Status Check_World(const World& world)
{
    // Written as !(x > 0) so that NaN, which fails every comparison, is refused too.
    if (!(world.FlipEvery > 0) || !std::isfinite(world.FlipEvery)) {
        return text::Failure(fmt::format("--flip-every takes seconds above 0, not {}", world.FlipEvery));
    }
    if (!(world.NoseDown >= 0 && world.NoseDown <= 1)) {
        return text::Failure(fmt::format("--nose-down takes a share from 0 to 1, not {}", world.NoseDown));
    }
    if (!(world.RecoverShare >= 0 && world.RecoverShare <= 1)) {
        return text::Failure(fmt::format("--recover-share takes a share from 0 to 1, not {}", world.RecoverShare));
    }
    if (!(world.Respawn >= 0) || !std::isfinite(world.Respawn)) {
        return text::Failure(fmt::format("--respawn takes seconds from 0, not {}", world.Respawn));
    }
    return {};
}

text::Expected<std::vector<FleetPreset>> Load_Fleet(const std::string& path, const World& base)
{
    const text::Expected<std::string> content = text::Read_Text_File(path);
    if (!content) {
        return content.Error();
    }
    const std::string shown = text::Shown_Name(path);
    std::vector<FleetPreset> fleet;
    std::map<std::string, int> lines;
    std::optional<text::Diagnostic> fault;
    // Returning false from the callback stops the walk over lines, and `fault` keeps the line's
    // diagnostic.
    text::For_Each_Line(*content, [&](int number, std::string_view view) {
        const auto fail = [&](const std::string& what) {
            fault = text::Diagnostic{shown, number, 0, text::Severity::Error, what};
            return false;
        };
        // A preset name with a NUL byte would be one name to the report and a shorter one to the
        // host, which reads it as C text: refused, as in scenarios.
        if (view.find('\0') != std::string_view::npos) {
            return fail("NUL byte: this is not a text file");
        }
        std::string line(view.substr(text::After_Byte_Order_Mark(view)));
        // Drops the byte order mark and everything from '#' on, then splits the rest at spaces and
        // tabs.
        line = line.substr(0, line.find('#'));
        std::vector<std::string> words;
        for (std::size_t at = line.find_first_not_of(" \t"); at != std::string::npos; at = line.find_first_not_of(" \t", at)) {
            const std::size_t end = std::min(line.find_first_of(" \t", at), line.size());
            words.push_back(line.substr(at, end - at));
            at = end;
        }
        if (words.empty()) {
            return true;
        }
        FleetPreset preset;
        preset.Preset = words[0];
        // Each preset starts from the base world, and its own options override single fields of
        // that copy.
        preset.Assumed = base;
        preset.Line = number;
        // !(Share >= 0) refuses both negative shares and NaN.
        if (words.size() < 2 || !Parse_Finite(words[1], preset.Share) || !(preset.Share >= 0)) {
            return fail("a preset and its share of the vehicles, a number from 0 (\"Heavy_Tank 30\"), then options");
        }
        // A duplicate preset is reported together with the line of its first appearance, which
        // `lines` keeps.
        if (lines.count(preset.Preset) != 0) {
            return fail(fmt::format("preset {} is in the fleet twice (line {})", preset.Preset, lines[preset.Preset]));
        }
        std::vector<std::string> given;  // each option once: "mode 4 mode 0" once kept the last in silence
        for (std::size_t w = 2; w < words.size(); w += 2) {
            const std::string& option = words[w];
            if (w + 1 >= words.size()) {
                return fail("option '" + option + "' has no value");
            }
            if (std::find(given.begin(), given.end(), option) != given.end()) {
                return fail("option '" + option + "' is given twice for " + preset.Preset);
            }
            given.push_back(option);
            const std::string& value = words[w + 1];
            double number_value = 0;
            if (option == "recover-time") {
                if (const text::Status parsed = Parse_Recover_Time(value, preset.Assumed); !parsed) {
                    // substr(2) drops the leading "--" of the command-line message, leaving
                    // "recover-time takes ...".
                    return fail(parsed.Error().Message.substr(2));  // without the command line's dashes
                }
                continue;
            }
            if (!Parse_Finite(value, number_value)) {
                return fail("option '" + option + "' takes a number, not '" + value + "'");
            }
            // Only a whole number in the unsigned 32-bit range sets the mode. Any other mode
            // value, such as 4.5, fails this test and reaches the mode error branch further down.
            if (option == "mode" && number_value >= 0 && number_value <= 4294967295.0 && number_value == std::floor(number_value)) {
                preset.Mode = static_cast<unsigned int>(number_value);
            } else if (option == "flip-every") {
                preset.Assumed.FlipEvery = number_value;
            } else if (option == "nose-down") {
                preset.Assumed.NoseDown = number_value;
            } else if (option == "recover-share") {
                preset.Assumed.RecoverShare = number_value;
            } else if (option == "mode") {
                return fail("mode takes a whole number from 0 to 4294967295, not '" + value + "'");
            } else {
                return fail("unknown option '" + option + "' (mode, flip-every, nose-down, recover-share, recover-time)");
            }
        }
        // Checked after every option is applied, so base values and overrides are judged together.
        if (const text::Status checked = Check_World(preset.Assumed); !checked) {
            return fail(checked.Error().Message.substr(2));  // "flip-every takes ...", without the command line's dashes
        }
        // The check runs before the push, so the 10000th preset is kept and the 10001st is
        // refused.
        if (fleet.size() == 10000) {
            return fail("more than 10000 presets");
        }
        lines[preset.Preset] = number;
        fleet.push_back(preset);
        return true;
    });
    if (fault) {
        return *fault;
    }
    double total = 0;
    for (const FleetPreset& p : fleet) {
        total += p.Share;
    }
    if (!(total > 0) || !std::isfinite(total)) {
        return text::Diagnostic{shown, 0, 0, text::Severity::Error, "the fleet's shares add up to no vehicle (or beyond any number)"};
    }
    return fleet;
}

}  // namespace sim
