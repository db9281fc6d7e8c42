// Playing with a plug-in that may crash, hang or end the process: in a child process, watched.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace sim {

// How a watched match ended: the child's own exit status when it ended by itself outside the
// plug-in; otherwise status 2, and `Fault` says what the plug-in did and at what game time (or
// what kept the match from being played and watched).
struct WatchedEnd
{
    int Status = 0;
    std::string Fault;
};

// What the plug-in is doing, from the host's notes of its calls, for a message ("in Tick, at game
// time 3.467 s"); empty when no call into it is noted.
std::string Plugin_Doing();

// Runs `play` in a child process, which notes each call into the plug-in where this one can read
// it, and waits for it. A plug-in that crashes, ends the process from inside a call, or spends
// more than `timeout` seconds in one call into it (the child is then killed) is a fault.
WatchedEnd Run_Isolated(const std::function<int()>& play, double timeout);

// Runs `count` jobs at most `jobs` at a time, each in a child process watched as Run_Isolated
// watches one: `play(i, out)` runs in the child and fills `out` with what it hands back, which
// the parent receives whole in `done(i, out)`, job by job in the order of `i` whatever order they
// end in. A job whose child exits with a status other than 0, or faults, stops the rest: the end
// that says so (status 2 with `Fault` for a fault). Status 0 when every job was done.
WatchedEnd Run_Isolated_Jobs(std::size_t count, int jobs, const std::function<int(std::size_t, std::string&)>& play,
                             const std::function<void(std::size_t, std::string&&)>& done, double timeout);

}  // namespace sim
