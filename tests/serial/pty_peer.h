#pragma once
// The other end of a pseudo-terminal: the test holds the master side and the
// port under test opens the slave by its path.
#include <string>

class PtyPeer {
public:
    PtyPeer();
    ~PtyPeer();
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    const std::string& slavePath() const { return m_slavePath; }
    void send(const std::string& bytes);
    // Reads until count bytes have come or timeoutMs has passed.
    std::string receive(std::size_t count, int timeoutMs);
    // Closes the master side: the slave hangs up, as an unplugged adapter does.
    void hangUp();
    // Hangs the line up while the pair stays (the far end went away, the
    // device is still there). False without the privilege it needs (CAP_SYS_ADMIN).
    bool hangUpLine();

private:
    int m_master = -1;
    std::string m_slavePath;
};

// An extra descriptor on the slave, opened before the port takes the device,
// to look at the terminal's state from outside the port.
class SlaveView {
public:
    explicit SlaveView(const std::string& path);
    ~SlaveView();
    SlaveView(const SlaveView&) = delete;
    SlaveView& operator=(const SlaveView&) = delete;
    int handle() const { return m_handle; }
    int bytesWaiting() const;

private:
    int m_handle = -1;
};
