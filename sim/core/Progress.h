// A progress bar on standard error for long runs: drawn only on a terminal, only once a run has
// taken more than two seconds, and at most ten times a second.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace sim {

// The bar's line for a terminal `columns` wide: always narrower than that, so it never wraps and
// the carriage return that redraws it goes back to its start. The bar itself is dropped where
// the figures alone fill the line. `count` of `total` are said in `unit`; `left`, the seconds
// still to go, when it is not negative.
std::string Progress_Line(double done, double count, double total, int columns, const char* unit = "s of game",
                          double left = -1);
// Seconds to go as the bar says them: "12 s", "4 min", "1.5 h".
std::string Time_Left(double seconds);

class Progress
{
public:
    // `enabled`: draw at all (standard error is a terminal); `length`: how much there is to do in
    // all, in `unit` (seconds of game, or matches).
    Progress(std::FILE* err, bool enabled, double length, const char* unit = "s of game");
    // Called often; cheap unless it is time to draw.
    void Update(double done, double game_time)
    {
        if (Enabled && (++Calls & 255) == 0) {
            Maybe_Draw(done, game_time);
        }
    }
    // Called now and then (a match of a sweep done): drawn if it is time to.
    void Set(double done, double count)
    {
        if (Enabled) {
            Maybe_Draw(done, count);
        }
    }
    // Finishes the bar's line, if one was drawn.
    void Done(double game_time);
    double Seconds() const;

private:
    void Maybe_Draw(double done, double game_time);
    void Draw(double done, double game_time);

    std::FILE* Err;
    bool Enabled;
    double Length;
    const char* Unit;
    unsigned long Calls = 0;
    bool Drawn = false;
    std::chrono::steady_clock::time_point Started;
    std::chrono::steady_clock::time_point LastDrawn;
};

}  // namespace sim
