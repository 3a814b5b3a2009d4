#pragma once
// The other end of a pseudo-terminal: the test holds the master side and the
// port under test opens the slave by its path.
#include <string>

class TPtyPeer {
public:
    TPtyPeer();
    ~TPtyPeer();
    TPtyPeer(const TPtyPeer&) = delete;
    TPtyPeer& operator=(const TPtyPeer&) = delete;

    const std::string& SlavePath() const { return FSlavePath; }
    void Send(const std::string& bytes);
    // Reads until count bytes have come or timeoutMs has passed.
    std::string Receive(std::size_t count, int timeoutMs);
    // Closes the master side: the slave hangs up, as an unplugged adapter does.
    void HangUp();

private:
    int FMaster = -1;
    std::string FSlavePath;
};

// An extra descriptor on the slave, opened before the port takes the device,
// to look at the terminal's state from outside the port.
class TSlaveView {
public:
    explicit TSlaveView(const std::string& path);
    ~TSlaveView();
    TSlaveView(const TSlaveView&) = delete;
    TSlaveView& operator=(const TSlaveView&) = delete;
    int Handle() const { return FHandle; }
    int BytesWaiting() const;

private:
    int FHandle = -1;
};
