#pragma once
// Follows a bank write for its progress reports: the share of the image sent,
// the record, attempts and errors, the bytes per second over the link and the
// time left at that rate. Times are passed in, so the arithmetic is the same
// for the terminal, the JSON lines and the tests.
#include "loader/firmware_image.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

struct ProgressSnapshot {
    int percent = 0;
    int record = 0;  // the image line being sent
    int records = 0; // the image's record count, as the window shows it
    int attempts = 0;
    int errors = 0;
    double bytesPerSecond = 0; // 0 until a rate can be told
    std::optional<std::chrono::seconds> timeLeft;
};

class ProgressMeter {
public:
    using Clock = std::chrono::steady_clock;

    void start(const loader::FirmwareImage& image, Clock::time_point now);
    // Counts the record's bytes (repeats too: they cross the link again).
    void recordSent(int index, Clock::time_point now);
    // The share of the image sent, as the session reports it (the window's gauge shows the same).
    void setPercent(int percent) { m_snapshot.percent = percent; }
    void setAttempts(int attempts) { m_snapshot.attempts = attempts; }
    void setErrors(int errors) { m_snapshot.errors = errors; }
    ProgressSnapshot snapshot(Clock::time_point now) const;

private:
    // The rate is told once this much of the write has passed.
    static constexpr std::chrono::milliseconds MinimumRateWindow {500};

    std::vector<long long> m_bytesFrom; // wire bytes from each line to the end of the image
    Clock::time_point m_start {};
    long long m_bytesSent = 0;
    ProgressSnapshot m_snapshot;
};

// " 42%  4376/10419 records  attempt 1  errors 0  2.3 kB/s  2:31 left"
std::string formatProgressLine(const ProgressSnapshot& snapshot);
// The progress line in at most `width` characters (0: no limit): the rate,
// then the words, then the counters give way before the share itself is cut.
std::string fitProgressLine(const ProgressSnapshot& snapshot, std::size_t width);
// "960 B/s", "2.3 kB/s", "1.2 MB/s"
std::string formatRate(double bytesPerSecond);
// "0:07", "2:31", "1:02:03"; "--:--" when unknown.
std::string formatDuration(std::optional<std::chrono::seconds> duration);
