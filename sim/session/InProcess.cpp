// The browser build's watch: there is no other process to play in, so the plug-in plays in this
// one and nothing stands apart to time its calls. The page runs the whole program in a worker of
// its own, which it can stop at any moment; what a match prints is the same as natively.
#include "Isolated.h"

namespace sim {

// No DLL runs here, and no calls are noted for a watcher.
std::string Plugin_Doing() { return std::string(); }

WatchedEnd Run_Isolated(const std::function<int()>& play, double /*timeout*/) { return {play(), std::string()}; }

WatchedEnd Run_Isolated_Jobs(std::size_t count, int /*jobs*/, const std::function<int(std::size_t, std::string&)>& play,
                             const std::function<void(std::size_t, std::string&&)>& done, double /*timeout*/)
{
    for (std::size_t i = 0; i < count; ++i) {
        std::string out;
        if (const int status = play(i, out); status != 0) {
            return {status, std::string()};
        }
        done(i, std::move(out));
    }
    return {};
}

}  // namespace sim
