// A progress bar on standard error for long work, drawn only when standard
// error is a terminal, so that logs and pipes never receive it.
#pragma once

class ProgressBar {
public:
    // `label` names the work ("quality"); `total` is its number of steps.
    ProgressBar(const char* label, long long total);
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;
    ~ProgressBar();

    // Reports that `done` of the total steps are finished.
    void update(long long done);

private:
    void draw(int percent);

    const char* label_;
    long long total_;
    int shownPercent_ = -1;
    bool enabled_;
};
