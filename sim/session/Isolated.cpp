/*
 * Runs matches in forked child processes and watches them from the parent, so a plug-in that
 * crashes, hangs inside one call or exits the process becomes a reported fault and does not take
 * the program down. The child notes each call into the plug-in in a PluginCallNote placed in
 * shared memory. The parent reads that note's Began counter and Depth to time the call in
 * progress, and once the child has ended, Verdict turns its wait status and the note into a
 * message. Run_Isolated watches one child. Run_Isolated_Jobs keeps a number of children busy at
 * once, collects each child's output through a pipe and hands the results on in job order.
 */
#include "Isolated.h"

#include <signal.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "Host.h"
#include "PluginLoader.h"

namespace sim {
namespace {

// What the plug-in was doing, from the note it left: "in Tick, at game time 3.467 s".
std::string Doing(const standin::PluginCallNote& note)
{
    // Began reads 0 only until the first call is noted, so there is no call name or time to report
    // yet.
    if (note.Began.load() == 0) {
        return "before the host ever called it";
    }
    // The game time is printed only once the game runs, with three decimals: 3.467.
    const std::string when = note.Running ? fmt::format("at game time {:.3f} s", note.Time) : "before the game began";
    return fmt::format("in {}, {}", note.What, when);
}

std::string Signal_Text(int signal)
{
    // strsignal may return null for a number it does not know, so the text falls back to
    // "unknown".
    const char* name = strsignal(signal);
    return fmt::format("signal {}, {}", signal, name != nullptr ? name : "unknown");
}

// What to say of a child that ended with `status`, given the note; empty when it ended by itself
// outside the plug-in.
std::string Verdict(int status, const standin::PluginCallNote& note)
{
    // Depth above 0 means the child ended inside a call into the plug-in, and that decides whom
    // the message blames.
    const bool inside = note.Depth.load() > 0;
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        if (!inside) {
            // "in Tick, at game time 3.467 s" reads "(its last call: Tick, at game time 3.467 s)".
            const std::string doing = Doing(note);
            // When no call was ever made, the note's text is appended as it stands; otherwise its
            // leading "in " is cut off so that it reads as the last call.
            return fmt::format("the match stopped on {} outside any call into the plug-in{}", Signal_Text(signal),
                               note.Began.load() == 0 ? ", " + doing : " (its last call: " + doing.substr(3) + ")");
        }
        // SIGABRT counts as aborting, the four fault signals as crashing, and any other signal as
        // a stop from outside.
        const char* what = signal == SIGABRT ? "aborted" : (signal == SIGSEGV || signal == SIGBUS || signal == SIGILL ||
                                                            signal == SIGFPE) ? "crashed" : "was stopped";
        // With an emulated DLL, any signal other than the three stop signals is charged to the
        // simulator itself.
        if (note.Emulated.load() && signal != SIGKILL && signal != SIGTERM && signal != SIGINT) {
            // A DLL's code runs in the emulated processor and cannot crash the process: the
            // emulator or the bridge did.
            return fmt::format("the simulator itself {} ({}) running the DLL {}: a fault of its own, not the DLL's", what,
                               Signal_Text(signal), Doing(note));
        }
        return fmt::format("the plug-in {} ({}) {}", what, Signal_Text(signal), Doing(note));
    }
    if (inside) {
        // The child exited by itself while inside a call, so the plug-in ended the process.
        return fmt::format("the plug-in ended the process (exit status {}) {}", WEXITSTATUS(status), Doing(note));
    }
    // A normal exit outside the plug-in is not a fault, and the caller uses the exit status.
    return std::string();
}

}  // namespace

std::string Plugin_Doing()
{
    const standin::PluginCallNote* note = standin::Noted_Plugin_Calls();
    // The result is empty both with no note and with no call in progress.
    return note != nullptr && note->Depth.load() > 0 ? Doing(*note) : std::string();
}

WatchedEnd Run_Isolated(const std::function<int()>& play, double timeout)
{
    // The note sits in a shared anonymous mapping so that the child's writes after fork reach the
    // parent; ordinary memory would be copied at fork.
    void* shared = mmap(nullptr, sizeof(standin::PluginCallNote), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        return {2, std::string("cannot set up the plug-in's watch: ") + std::strerror(errno)};
    }
    auto* note = new (shared) standin::PluginCallNote();
    // The child's end is heard at once, not at the next look.
    sigset_t child_ended;
    sigemptyset(&child_ended);
    sigaddset(&child_ended, SIGCHLD);
    sigset_t before;
    // SIGCHLD is blocked before fork, so a child that ends early leaves the signal pending and
    // sigtimedwait below returns at once instead of waiting the full 50 ms.
    sigprocmask(SIG_BLOCK, &child_ended, &before);
    std::fflush(nullptr);  // nothing buffered here is written twice
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        return {2, std::string("cannot start the match: ") + std::strerror(errno)};
    }
    if (child == 0) {
        sigprocmask(SIG_SETMASK, &before, nullptr);
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // never left running alone
        // If the parent died before prctl took effect, the death signal was never armed and the
        // child has a new parent, so it quits.
        if (getppid() != parent) {
            _exit(2);
        }
        standin::Note_Plugin_Calls(note);
        const int status = play();
        standin::Note_Plugin_Calls(nullptr);
        // std::exit runs exit handlers and flushes stdio; the parent reads the status back through
        // WEXITSTATUS.
        std::exit(status);
    }
    using Clock = std::chrono::steady_clock;
    // Seen and since form the watchdog. The clock restarts whenever a new call begins or no call
    // is in progress, so only time spent in one unbroken call counts. With timeout 5, Began stuck
    // at 7 with Depth 1 for more than 5 s kills the child.
    std::uint32_t seen = note->Began.load();
    Clock::time_point since = Clock::now();
    int status = 0;
    for (;;) {
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child) {
            break;
        }
        // EINTR only means the wait was interrupted; any other error means the child can no longer
        // be waited for.
        if (ended < 0 && errno != EINTR) {
            return {2, std::string("lost the match: ") + std::strerror(errno)};
        }
        const std::uint32_t began = note->Began.load();
        if (began != seen || note->Depth.load() == 0) {
            seen = began;
            since = Clock::now();
        } else if (std::chrono::duration<double>(Clock::now() - since).count() > timeout) {
            kill(child, SIGKILL);
            // The blocking wait reaps the killed child before the fault is returned.
            waitpid(child, &status, 0);
            return {2, fmt::format("the plug-in spent more than {:g} s {}: stopped it (--plugin-timeout gives it longer)",
                                   timeout, Doing(*note))};
        }
        const timespec wait{0, 50 * 1000 * 1000};
        // Sleeps at most 50 ms and wakes early when SIGCHLD arrives; the following waitpid then
        // sees the end.
        sigtimedwait(&child_ended, nullptr, &wait);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    const std::string verdict = Verdict(status, *note);
    if (!verdict.empty()) {
        return {2, verdict};
    }
    // A clean end outside the plug-in passes the child's own exit status through; any other wait
    // status becomes 2.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 2, std::string()};
}

WatchedEnd Run_Isolated_Jobs(std::size_t count, int jobs, const std::function<int(std::size_t, std::string&)>& play,
                             const std::function<void(std::size_t, std::string&&)>& done, double timeout)
{
    // There is at least one slot even when jobs is 0 or negative, and each slot's note sits at the
    // same index in the shared array.
    const std::size_t slots = static_cast<std::size_t>(std::max(1, jobs));
    void* shared = mmap(nullptr, sizeof(standin::PluginCallNote) * slots, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        return {2, std::string("cannot set up the plug-in's watch: ") + std::strerror(errno)};
    }
    auto* notes = static_cast<standin::PluginCallNote*>(shared);
    // One child a slot: its job, its pipe, what it has handed back so far and its watch.
    struct Slot
    {
        // Child is -1 while the slot is free. Pipe is the read end, and Closed is set once that
        // read end reaches end of file. Seen and Since are this slot's watchdog, as in
        // Run_Isolated.
        pid_t Child = -1;
        std::size_t Job = 0;
        int Pipe = -1;
        std::string Out;
        bool Closed = false;
        std::uint32_t Seen = 0;
        std::chrono::steady_clock::time_point Since;
    };
    std::vector<Slot> running(slots);
    std::map<std::size_t, std::string> finished;  // ended, waiting for the jobs before them
    // next is the next job to start and handed is the next job to pass to done; both only ever
    // grow.
    std::size_t next = 0, handed = 0;
    WatchedEnd end;
    // Kills and reaps every child still running and closes its pipe, whatever ended the loop.
    const auto stop_all = [&]() {
        for (Slot& slot : running) {
            if (slot.Child > 0) {
                kill(slot.Child, SIGKILL);
                waitpid(slot.Child, nullptr, 0);
                slot.Child = -1;
            }
            if (slot.Pipe >= 0) {
                close(slot.Pipe);
                slot.Pipe = -1;
            }
        }
    };
    const pid_t parent = getpid();
    // With count 0 the loop never runs and the result is status 0.
    while (handed < count && end.Status == 0) {
        // Every free slot gets the next job.
        for (std::size_t k = 0; k < slots && next < count && end.Status == 0; ++k) {
            Slot& slot = running[k];
            if (slot.Child > 0) {
                continue;
            }
            int ends[2];
            if (pipe(ends) != 0) {
                end = {2, std::string("cannot start a match: ") + std::strerror(errno)};
                break;
            }
            // The note is built anew for each child, so the earlier job's counters do not carry
            // over.
            standin::PluginCallNote* note = new (&notes[k]) standin::PluginCallNote();
            std::fflush(nullptr);
            const pid_t child = fork();
            if (child < 0) {
                close(ends[0]);
                close(ends[1]);
                end = {2, std::string("cannot start a match: ") + std::strerror(errno)};
                break;
            }
            if (child == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (getppid() != parent) {
                    _exit(2);
                }
                close(ends[0]);
                // The child keeps only its own write end and drops every read end it inherited.
                for (const Slot& other : running) {
                    if (other.Pipe >= 0) {
                        close(other.Pipe);
                    }
                }
                standin::Note_Plugin_Calls(note);
                std::string out;
                // next is the child's copy taken at fork, which is the job this slot was given.
                const int status = play(next, out);
                standin::Note_Plugin_Calls(nullptr);
                // Handed back whole, or the job fails.
                std::size_t written = 0;
                // Output is written only when play succeeded. A failed or empty write ends the
                // child with status 2, so partial output is never taken as a finished job.
                while (status == 0 && written < out.size()) {
                    const ssize_t n = write(ends[1], out.data() + written, out.size() - written);
                    if (n < 0 && errno == EINTR) {
                        continue;
                    }
                    if (n <= 0) {
                        _exit(2);
                    }
                    written += static_cast<std::size_t>(n);
                }
                std::fflush(nullptr);
                // _exit skips exit handlers in the child, which is why stdio is flushed by hand
                // just before it.
                _exit(status);
            }
            // The parent closes the write end, so end of file on the read end comes once the child
            // has closed its copy.
            close(ends[1]);
            slot = Slot{child, next++, ends[0], std::string(), false, 0, std::chrono::steady_clock::now()};
        }
        if (end.Status != 0) {
            break;
        }
        // Read what the children hand back, a little at a time, so that none blocks on a full pipe.
        std::vector<pollfd> fds;
        for (const Slot& slot : running) {
            if (slot.Child > 0 && !slot.Closed) {
                fds.push_back({slot.Pipe, POLLIN, 0});
            }
        }
        // Waits up to 50 ms for any pipe to have data; with no open pipe it does not wait at all.
        if (!fds.empty() && poll(fds.data(), fds.size(), 50) < 0 && errno != EINTR) {
            end = {2, std::string("lost a match: ") + std::strerror(errno)};
            break;
        }
        for (Slot& slot : running) {
            if (slot.Child <= 0) {
                continue;
            }
            char buffer[65536];
            while (!slot.Closed) {
                pollfd one{slot.Pipe, POLLIN, 0};
                // A zero-timeout poll before each read keeps one child's pipe from blocking the
                // others; a read of 0 marks end of file.
                if (poll(&one, 1, 0) <= 0) {
                    break;
                }
                const ssize_t n = read(slot.Pipe, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                if (n <= 0) {
                    slot.Closed = true;
                    break;
                }
                slot.Out.append(buffer, static_cast<std::size_t>(n));
            }
            standin::PluginCallNote& note = notes[&slot - running.data()];
            int status = 0;
            // The child is reaped only after its pipe reached end of file, so none of its output
            // is left unread.
            const pid_t ended = slot.Closed ? waitpid(slot.Child, &status, WNOHANG) : 0;
            if (ended == slot.Child) {
                close(slot.Pipe);
                slot.Pipe = -1;
                slot.Child = -1;
                const std::string verdict = Verdict(status, note);
                // A fault comes first, then a non-zero exit, which stops the run with that status;
                // a clean end files the output under its job number.
                if (!verdict.empty()) {
                    end = {2, verdict};
                } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                    end = {WIFEXITED(status) ? WEXITSTATUS(status) : 2, std::string()};
                } else {
                    finished.emplace(slot.Job, std::move(slot.Out));
                }
                continue;
            }
            const std::uint32_t began = note.Began.load();
            if (began != slot.Seen || note.Depth.load() == 0) {
                slot.Seen = began;
                slot.Since = std::chrono::steady_clock::now();
            } else if (std::chrono::duration<double>(std::chrono::steady_clock::now() - slot.Since).count() > timeout) {
                // The fault is only recorded here; stop_all kills the child after the loop.
                end = {2, fmt::format("the plug-in spent more than {:g} s {}: stopped it (--plugin-timeout gives it longer)", timeout,
                                      Doing(note))};
            }
        }
        // Handed on in order.
        for (auto first = finished.begin(); end.Status == 0 && first != finished.end() && first->first == handed;
             first = finished.begin()) {
            // Results go on only from the lowest waiting job number. With jobs 1 and 2 finished
            // and job 0 still running, nothing is handed on until 0 ends; then 0, 1 and 2 go in
            // order.
            done(handed++, std::move(first->second));
            finished.erase(first);
        }
    }
    stop_all();
    // The notes are unmapped only after stop_all has reaped every child.
    munmap(shared, sizeof(standin::PluginCallNote) * slots);
    return end;
}

}  // namespace sim
