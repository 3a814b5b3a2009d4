#pragma once
// The board's serial side: the master of a pseudo-terminal pair. The updater
// opens the slave (slavePath()) as its serial port and sets the line itself.
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class PtyLink {
public:
    PtyLink(); // throws std::runtime_error when no pseudo-terminal can be had
    ~PtyLink();
    PtyLink(const PtyLink&) = delete;
    PtyLink& operator=(const PtyLink&) = delete;

    const std::string& slavePath() const { return m_path; }
    int fd() const { return m_master; }

    // Reads everything waiting. `farSideClosed` turns true when nobody holds
    // the slave open any more (the updater closed its port).
    std::vector<std::uint8_t> read(bool& farSideClosed);
    // Writes what the line takes now; returns how many bytes that was.
    std::size_t write(const std::string& bytes);
    // Whether someone holds the slave open (checked without waiting).
    bool isFarSideOpen() const;
    // The hang-up: the pair is gone; the slave's holder sees the line drop.
    void close();
    // The far end goes away in an orderly way: the slave's holder sees the
    // line hang up, while the pair and its node stay for whoever opens it
    // next. Throws std::runtime_error without the privilege it needs.
    void hangUpLine();

private:
    int m_master = -1;
    std::string m_path;
};

} // namespace sim
