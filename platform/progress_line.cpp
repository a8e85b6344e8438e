/*
 * Draws and erases the progress line on standard error. advance() adds to the running count and,
 * only on a terminal and at most every 250 ms, calls draw(). draw() prints the label, the
 * megabytes done and the total, and a rate once more than 0.05 s have passed. draw() and erase()
 * share drawn_width_, the width last put on screen, so that a shorter line is padded over a longer
 * one and erase() blanks exactly that width.
 */
#include "platform/progress_line.h"

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "platform/console_text.h"

namespace romfold {
namespace {

// A few times a second: often enough to move, seldom enough to cost nothing.
constexpr std::chrono::milliseconds draw_interval{250};

}  // namespace

#ifdef _WIN32
bool standard_error_is_terminal() { return console_error_was_console(); }
#else
bool standard_error_is_terminal() { return ::isatty(STDERR_FILENO) != 0; }
#endif

ProgressLine::ProgressLine(const char* label, std::uint64_t total)
    : label_(label), total_(total), terminal_(standard_error_is_terminal()), start_(Clock::now()), next_draw_(start_) {}

void ProgressLine::advance(std::uint64_t bytes) {
    done_ += bytes;
    if (!terminal_) return;
    const Clock::time_point now = Clock::now();
    // next_draw_ starts at start_, so the first advance() on a terminal draws at once.
    if (now < next_draw_) return;
    next_draw_ = now + draw_interval;
    draw(done_);
}

void ProgressLine::draw(std::uint64_t done) {
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    char text[160];
    int width = std::snprintf(text, sizeof text, "%s %.1f of %.1f MB", label_, static_cast<double>(done) / 1e6,
                              static_cast<double>(total_) / 1e6);
    if (seconds > 0.05 && width > 0 && static_cast<std::size_t>(width) < sizeof text) {
        width += std::snprintf(text + width, sizeof text - static_cast<std::size_t>(width), ", %.1f MB/s",
                               static_cast<double>(done) / 1e6 / seconds);
    }
    if (width <= 0) return;
    // Back to the line's start; spaces cover what a longer line left.
    const std::size_t shown = static_cast<std::size_t>(width) < sizeof text ? static_cast<std::size_t>(width) : 0;
    // Example: a 40-byte line after a 45-byte one gets 5 spaces of padding, and drawn_width_ stays
    // 45.
    const std::size_t pad = drawn_width_ > shown ? drawn_width_ - shown : 0;
    std::fprintf(stderr, "\r%s%*s", text, static_cast<int>(pad), "");
    std::fflush(stderr);
    drawn_width_ = shown + pad;
    shown_ = true;
}

void ProgressLine::erase() {
    if (!shown_) return;
    // Spaces over the whole drawn width, then a carriage return, so the tool's next line starts at
    // the first column.
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(drawn_width_), "");
    std::fflush(stderr);
    shown_ = false;
    drawn_width_ = 0;
}

}  // namespace romfold
