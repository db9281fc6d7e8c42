/*
 * Reads each settings file once and caches it by file identity. Repeat requests return the same
 * shared INIClass, and each file's warnings are appended to AllSaid on its first read only.
 */
#include "SettingsCache.h"

#include <sys/stat.h>

#include "Check.h"
#include "INIClass.h"

namespace sim {

text::Expected<std::shared_ptr<INIClass>> SettingsCache::Read(const std::string& path)
{
    struct stat info;
    // A regular file is keyed by device and inode with an empty name. Anything else is keyed by
    // its path with zero device and inode.
    const Identity identity = ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)
                                  ? Identity{std::uint64_t(info.st_dev), std::uint64_t(info.st_ino), std::string()}
                                  : Identity{0, 0, path};
    const auto known = Known.find(identity);
    if (known != Known.end()) {
        return known->second;
    }
    auto ini = std::make_shared<INIClass>();
    const text::Expected<std::vector<std::string>> warnings = Read_Checked_Settings(path, *ini, Warnings);
    if (!warnings) {
        return warnings.Error();
    }
    AllSaid.insert(AllSaid.end(), warnings->begin(), warnings->end());
    Known.emplace(identity, ini);
    return ini;
}

}  // namespace sim
