// A line of progress on standard error while a long stage runs, for a user
// who watches a terminal: "romfold: compressing 12.3 of 25.2 MB, 45.6 MB/s".
//
// It is drawn only when standard error is a terminal (a console on
// Windows), and then at most a few times a second; it is erased before the
// tool writes its next line, so that what the tool prints reads as without
// it. Standard output never carries it, nor does a standard error that is a
// file or a pipe.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace romfold {

// Whether standard error is a terminal the user watches (for the tools on
// Windows: whether it was a console when ConsoleText took it over).
bool standard_error_is_terminal();

class ProgressLine {
public:
    // `label` names the tool and the stage ("romfold: compressing"); `total`
    // is the number of bytes the stage works through.
    ProgressLine(const char* label, std::uint64_t total);
    ~ProgressLine() { erase(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // `bytes` more of the total are through; redraws the line if it is due.
    void advance(std::uint64_t bytes);

    // Removes the line from the terminal, if one is shown.
    void erase();

private:
    void draw(std::uint64_t done);

    using Clock = std::chrono::steady_clock;
    const char* label_;
    std::uint64_t total_;
    std::uint64_t done_ = 0;
    bool shown_ = false;  // drawn on a terminal (false when there is none)
    bool terminal_;
    Clock::time_point start_;
    Clock::time_point next_draw_;
    std::size_t drawn_width_ = 0;
};

}  // namespace romfold
