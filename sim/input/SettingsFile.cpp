#include "SettingsFile.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

#include "Contract.h"
#include "INIClass.h"
#include "IniFiles.h"

namespace sim {
namespace {

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// A line of the file by its bytes: [Start, End) without its end, Next where the next one starts.
struct LineSpan
{
    std::size_t Start, End, Next;
};

// One change to the text: `Erase` bytes at `At` replaced by `Insert`.
struct Edit
{
    std::size_t At, Erase;
    std::string Insert;
};

// The entry of `ini`'s plug-in section named `key` (in any case), or null; `last` gets the line
// of the section's last entry (0: none).
const standin::IniEntryView* Entry_Of(const std::vector<standin::IniSectionView>& contents, const std::string& key, int& last)
{
    const standin::IniEntryView* found = nullptr;
    last = 0;
    for (const standin::IniSectionView& section : contents) {
        if (Lower(section.Name) != Lower(SETTINGS_SECTION)) {
            continue;
        }
        for (const standin::IniEntryView& entry : section.Entries) {
            last = std::max(last, entry.Line);
            if (Lower(entry.Name) == Lower(key)) {
                found = &entry;
            }
        }
    }
    return found;
}

}  // namespace

text::Expected<std::string> Settings_With_Values(const std::string& text, const std::string& name,
                                                 const std::vector<std::pair<std::string, std::string>>& values)
{
    INIClass ini;
    if (text::Status read = standin::Load_Ini_Text(text, name, ini); !read) {
        return read.Error();
    }
    const std::vector<standin::IniSectionView> contents = standin::Ini_Contents(ini);

    // The lines as the reader numbers them, and the file's own line end for what is added (a
    // new file gets the host's platform's).
    const std::size_t body = text::After_Byte_Order_Mark(text);
    std::vector<LineSpan> lines;
    text::For_Each_Line(std::string_view(text).substr(body), [&](int, std::string_view line) {
        const std::size_t start = static_cast<std::size_t>(line.data() - text.data());
        const std::size_t end = start + line.size();
        const std::size_t next = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : end < text.size() ? 1 : 0);
        lines.push_back({start, end, next});
        return true;
    });
    std::string eol = "\r\n";
    for (const LineSpan& line : lines) {
        if (line.Next > line.End) {
            eol = text.substr(line.End, line.Next - line.End);
            break;
        }
    }
    const auto line_text = [&](int number) {
        const LineSpan& l = lines[static_cast<std::size_t>(number - 1)];
        return std::string_view(text).substr(l.Start, l.End - l.Start);
    };

    std::vector<Edit> edits;
    std::string added;  // entries the section lacks, each with its line end
    int last = 0;
    for (const auto& [key, value] : values) {
        const standin::IniEntryView* entry = Entry_Of(contents, key, last);
        if (entry == nullptr) {
            added += key + " = " + value + eol;
            continue;
        }
        const std::string_view line = line_text(entry->Line);
        const std::optional<standin::IniValueSpan> span = standin::Ini_Value_Span(line);
        if (!span) {
            return text::Diagnostic{name, entry->Line, 0, text::Severity::Error, "no value where the reader found one"};
        }
        // "Key =" gets a blank before the value, as the file's other entries have.
        const bool bare = span->Begin == line.size() && span->Begin > 0 && (line.back() == '=' || line.back() == ':');
        edits.push_back({lines[static_cast<std::size_t>(entry->Line - 1)].Start + span->Begin, span->End - span->Begin,
                         (bare ? " " : "") + value});
    }
    if (!added.empty()) {
        // After the section's last entry, or its heading when it has none, or at the end.
        int after = last;
        for (std::size_t n = 0; after == 0 && n < lines.size(); ++n) {
            const std::optional<standin::IniSectionLine> section =
                standin::Ini_Section_Line(std::string_view(text).substr(lines[n].Start, lines[n].End - lines[n].Start));
            if (section && Lower(section->Name) == Lower(SETTINGS_SECTION)) {
                after = static_cast<int>(n + 1);
            }
        }
        if (after > 0) {
            const LineSpan& l = lines[static_cast<std::size_t>(after - 1)];
            edits.push_back({l.Next, 0, (l.Next == l.End ? eol : std::string()) + added});
        } else {
            const bool ended = lines.empty() || lines.back().Next > lines.back().End;
            edits.push_back({text.size(), 0,
                             (ended ? std::string() : eol) + (lines.empty() ? "" : eol) + "[" + SETTINGS_SECTION + "]" + eol +
                                 added});
        }
    }
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.At > b.At; });
    std::string out = text;
    for (const Edit& edit : edits) {
        out.replace(edit.At, edit.Erase, edit.Insert);
    }

    // What is written must read back with the values in force, or it is not written.
    INIClass written;
    if (text::Status read = standin::Load_Ini_Text(out, name, written); !read) {
        return read.Error();
    }
    const std::vector<standin::IniSectionView> after = standin::Ini_Contents(written);
    for (const auto& [key, value] : values) {
        const standin::IniEntryView* entry = Entry_Of(after, key, last);
        if (entry == nullptr || entry->Value != value) {
            return text::Diagnostic{name, 0, 0, text::Severity::Error, "the file does not read back with " + key + " = " + value};
        }
    }
    return out;
}

}  // namespace sim
