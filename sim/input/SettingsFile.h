// The operator's own settings file with values of its own put in: what a sweep recommends, as a
// file the server can run.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "TextFile.h"

namespace sim {

// `text`, a settings file as written, with `values` (key, value text) set in the plug-in's
// section: each value replaced where the reader finds it (the key's spelling, the comment after
// it, the line's end kept), a key the file lacks added after the section's last entry, the
// section added at the end when the file has none. Every other byte stays as it was: comments,
// order, the lists and other programs' sections. Empty `text` gives the section alone. The
// result reads back with exactly `values` in force; or the finding that refuses `text` (it must
// read as the plug-in reads it), `name` standing for the file.
text::Expected<std::string> Settings_With_Values(const std::string& text, const std::string& name,
                                                 const std::vector<std::pair<std::string, std::string>>& values);

}  // namespace sim
