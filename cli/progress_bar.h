// The progress bar on standard error while an archive is written, and the writer's warnings.
#pragma once

#include "archiver/archive_writer.h"

#include <chrono>
#include <ostream>

class ProgressReporter : public ArchiveObserver {
public:
    // showBar: draw the bar (standard error is a terminal and -q was not given).
    ProgressReporter(std::ostream& err, bool showBar) : err(err), showBar(showBar) {}
    // Ends the bar's line.
    ~ProgressReporter() override { Done(); }

    void Warning(const std::string& text) override;
    void Progress(std::uint64_t done, std::uint64_t total) override;
    // Draws the last state and ends the line, once.
    void Done();

private:
    void Draw(std::uint64_t done, std::uint64_t total);

    std::ostream& err;
    bool showBar;
    bool drawn = false;
    std::uint64_t lastDone = 0;
    std::uint64_t lastTotal = 0;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastDraw{};
};
