#pragma once
// A link whose board side is bytes given beforehand: each wait for input takes
// the next chunk as what the board sent meanwhile, and the link keeps its own
// time, so a wait the board leaves silent ends at its deadline at once. What
// the session writes is kept. For tests and fuzzing: no device, no real time.
#include "loader/board_link.h"

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace loader {

class ByteStreamLink : public BoardLink {
public:
    // How long a chunk that arrives takes out of a wait.
    static constexpr std::chrono::milliseconds ChunkInterval {1};

    // An empty chunk is a wait the board leaves silent up to its deadline;
    // once the chunks run out, the board stays silent.
    explicit ByteStreamLink(std::vector<std::string> chunks = {});

    void addChunk(std::string bytes) { m_chunks.push_back(std::move(bytes)); }
    std::size_t chunksLeft() const { return m_chunks.size(); }

    // The link breaks at write number `index` (0 for the first; each record
    // of a write counts as one): that write and every later one fail, and the
    // link reports itself closed.
    void breakAtWrite(int index) { m_breakAtWrite = index; }
    // Whether what was written ever leaves: when not, waitUntilSent lets its
    // deadline pass and says so.
    void setDrains(bool drains) { m_drains = drains; }

    // Every write the link took whole, in order, a record each.
    const std::vector<std::string>& written() const { return m_written; }

    bool isOpen() const override { return m_open; }
    std::string description() const override { return "byte stream"; }
    bool write(std::string_view bytes) override;
    void discardInput() override { m_framer.clear(); }
    bool waitUntilSent(Clock::time_point deadline) override;
    Clock::time_point now() const override { return m_now; }

protected:
    void waitForInput(Clock::time_point deadline) override;

private:
    std::deque<std::string> m_chunks;
    std::vector<std::string> m_written;
    int m_writes = 0;
    std::optional<int> m_breakAtWrite;
    bool m_open = true;
    bool m_drains = true;
    Clock::time_point m_now {};
};

} // namespace loader
