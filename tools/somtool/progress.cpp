/*
 * Redraws one line of the terminal in place, and only when the whole percentage changes, so
 * frequent updates cost little.
 */
#include "progress.h"

#include <unistd.h>

#include <cstdio>
#include <string>

ProgressBar::ProgressBar(const char* label, long long total)
    : label_(label), total_(total), enabled_(isatty(STDERR_FILENO) == 1 && total > 0) {
    if (enabled_) draw(0);
}

ProgressBar::~ProgressBar() {
    if (!enabled_) return;
    draw(100);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void ProgressBar::update(long long done) {
    if (!enabled_) return;
    // Integer division rounds down: 2 of 3 steps give 200 / 3 = 66.
    const int percent = static_cast<int>(done >= total_ ? 100 : done * 100 / total_);
    if (percent != shownPercent_) draw(percent);
}

void ProgressBar::draw(int percent) {
    constexpr int width = 40;
    // 66 percent fills 66 * 40 / 100 = 26 places and leaves 14 dots.
    const int filled = percent * width / 100;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(width - filled), '.');
    std::fprintf(stderr, "\r%s [%s] %3d%%", label_, bar.c_str(), percent);
    std::fflush(stderr);
    shownPercent_ = percent;
}
