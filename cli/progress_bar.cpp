/*
 * Draws a one-line progress bar on the error stream and prints the writer's warnings without
 * breaking that bar. Each draw starts with a carriage return, so it overwrites the previous one,
 * and draws are limited to one per 100 ms. Progress records the latest counts even when the bar is
 * off or the draw is skipped. That lets Done redraw the true final state before ending the line.
 * The drawn flag records whether the cursor sits on an unfinished bar line.
 */
#include "cli/progress_bar.h"

#include "cli/terminal_text.h"
#include "cli/text_encoding.h"

#include <algorithm>
#include <cstdio>

namespace {
constexpr int kBarWidth = 30;
constexpr double kMiB = 1048576.0;
} // namespace

void ProgressReporter::Warning(const std::string& text) {
    if (drawn) err << "\n"; // keep the bar's line intact
    // Clearing drawn has two effects: the next Progress draws at once instead of waiting out the
    // 100 ms throttle, and Done skips its final redraw unless a bar is drawn again.
    drawn = false;
    // The archiver speaks the ANSI code page.
    err << "vnarc: warning: " << EscapeControls(AnsiToUtf8(text)) << "\n";
}

void ProgressReporter::Progress(std::uint64_t done, std::uint64_t total) {
    // The counts are stored before the early returns, so Done can draw the final numbers even when
    // this call drew nothing.
    lastDone = done;
    lastTotal = total;
    if (!showBar) return;
    const auto now = std::chrono::steady_clock::now();
    if (drawn && now - lastDraw < std::chrono::milliseconds(100)) return;
    lastDraw = now;
    Draw(done, total);
}

void ProgressReporter::Draw(std::uint64_t done, std::uint64_t total) {
    // Files may grow after the scan; the bar never passes its end.
    const double fraction =
        total == 0 ? 1.0 : std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
    // Example: done 150 of total 200 gives fraction 0.75 and filled 22 (22.5 truncated), so the
    // bar shows 22 '#' and 8 spaces at 75%.
    const int filled = static_cast<int>(fraction * kBarWidth);
    // The speed shown is the average since the reporter was built, not the recent rate.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char line[160];
    std::snprintf(line, sizeof line, "\r%3d%% [%s%s] %.1f / %.1f MiB  %.1f MiB/s ",
                  static_cast<int>(fraction * 100),
                  std::string(static_cast<std::size_t>(filled), '#').c_str(),
                  std::string(static_cast<std::size_t>(kBarWidth - filled), ' ').c_str(), done / kMiB,
                  total / kMiB, seconds > 0 ? done / kMiB / seconds : 0.0);
    err << line << std::flush;
    drawn = true;
}

void ProgressReporter::Done() {
    if (!showBar || !drawn) return;
    Draw(lastDone, lastTotal);
    err << "\n" << std::flush;
    drawn = false;
}
