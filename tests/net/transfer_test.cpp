// Sending, receiving and the peer's close over a connected TCP client.
#include "tests/net/client_fixture.h"

#include <QEventLoop>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>

using namespace std::string_literals;
using Entries = std::vector<std::string>;

namespace {

bool WaitPending(TCustomWinSocket* socket, int count)
{
    return PumpUntil([&] { return socket->PendingBytes() >= count; }, 3000);
}

double ProcessCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

void RunEventLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

TEST_F(ClientTest, ReceiveStringTakesExactlyWhatIsWaiting)
{
    LoopbackPeer peer;
    Connect(peer);
    TClientWinSocket* socket = Client->Socket();
    EXPECT_EQ(socket->ReceiveString(), "");

    const std::string reply = "(\0%\xFF)"s;
    peer.Send(reply);
    ASSERT_TRUE(WaitPending(socket, 5));
    EXPECT_EQ(socket->PendingBytes(), 5);
    EXPECT_EQ(socket->ReceiveString(), reply);
    EXPECT_EQ(socket->PendingBytes(), 0);
    EXPECT_EQ(socket->ReceiveString(), "");

    peer.Send("(N)");
    peer.Send("(S)");
    ASSERT_TRUE(WaitPending(socket, 6));
    EXPECT_EQ(socket->ReceiveString(), "(N)(S)");
}

TEST_F(ClientTest, SendStringDeliversTheBytesAsTheyAre)
{
    LoopbackPeer peer;
    Connect(peer);
    const std::string record = ":10\0\xFE\r\n"s;
    EXPECT_EQ(Client->Socket()->SendString(record), static_cast<int>(record.size()));
    const char byte = '\x01';
    EXPECT_EQ(Client->Socket()->SendBytes(&byte, 1), 1);
    EXPECT_EQ(peer.Receive(record.size() + 1), record + "\x01");
}

TEST_F(ClientTest, ReadIsNotRepeatedUntilTheNextReceive)
{
    LoopbackPeer peer;
    Connect(peer);
    TClientWinSocket* socket = Client->Socket();
    peer.Send("abcd");
    ASSERT_TRUE(PumpUntil([&] { return Logged("Read+"); }));
    peer.Send("ef");
    PumpFor(100);
    EXPECT_EQ(Count("Read+"), 1);

    char two[2];
    EXPECT_EQ(socket->ReceiveBytes(two, 2), 2);
    EXPECT_EQ(Count("Read+"), 1);  // never from inside the receive itself
    ASSERT_TRUE(PumpUntil([&] { return Count("Read+") == 2; }));  // bytes still waiting

    EXPECT_EQ(socket->ReceiveString(), "cdef");
    PumpFor(100);
    EXPECT_EQ(Count("Read+"), 2);  // nothing left: no further Read
    peer.Send("g");
    ASSERT_TRUE(PumpUntil([&] { return Count("Read+") == 3; }));
}

TEST_F(ClientTest, GracefulCloseByThePeerDisconnectsAndDropsUnreadBytes)
{
    LoopbackPeer peer;
    Connect(peer);
    TClientWinSocket* socket = Client->Socket();
    const TSocketHandle handle = socket->SocketHandle();
    peer.Send("(N)");
    peer.Close();
    ASSERT_TRUE(PumpUntil([&] { return Logged("Disconnect"); }));

    EXPECT_EQ(Log, (Entries {"Read+", "Disconnect"}));
    EXPECT_FALSE(Client->Active());
    EXPECT_FALSE(DescriptorIsOpen(handle));
    EXPECT_EQ(socket->PendingBytes(), 0);
    EXPECT_EQ(socket->ReceiveString(), "");
    EXPECT_EQ(socket->SendString("(%P75)"), 0);
    char byte;
    EXPECT_EQ(socket->ReceiveBytes(&byte, 1), 0);
    EXPECT_FALSE(socket->WaitForData(1000));
    EXPECT_TRUE(Reported.empty());
}

TEST_F(ClientTest, NotificationsComeOneAtATimeInOrder)
{
    LoopbackPeer peer;
    // The bytes and the close arrive while the connect handler runs a nested
    // loop; they must wait until it has returned, behind the Write of the connect.
    Client->OnConnect = [&](QObject*, TCustomWinSocket*) {
        Log.push_back("Connect begins");
        ASSERT_TRUE(peer.Accept());
        peer.Send("(%FB)");
        peer.Close();
        PumpFor(150);
        Log.push_back("Connect ends");
    };
    Client->SetAddress("127.0.0.1");
    Client->SetPort(peer.Port());
    Client->Activate();
    ASSERT_TRUE(PumpUntil([&] { return Logged("Disconnect"); }));
    EXPECT_EQ(Log, (Entries {"Lookup", "Connecting", "Connect begins", "Connect ends", "Write+", "Read+", "Disconnect"}));
}

TEST_F(ClientTest, SendThatWouldBlockReturnsMinusOneSilentlyAndWriteFollowsRoom)
{
    LoopbackPeer peer(4096);  // takes little, and this side never reads until later
    Connect(peer);
    TClientWinSocket* socket = Client->Socket();
    const std::string chunk(65536, 'x');
    int result = 0;
    for (int i = 0; i < 4096 && result != -1; ++i)
        result = socket->SendString(chunk);
    ASSERT_EQ(result, -1);
    EXPECT_EQ(socket->SendString("y"), -1);
    PumpFor(50);
    EXPECT_TRUE(Log.empty());
    EXPECT_TRUE(Client->Active());
    EXPECT_TRUE(Reported.empty());

    // Once the peer reads, there is room again and Write tells so, once.
    ASSERT_TRUE(PumpUntil(
        [&] {
            peer.Drain();
            return Logged("Write+");
        },
        5000));
    EXPECT_EQ(Log, (Entries {"Write+"}));
}

TEST_F(ClientTest, ResetByPeerReportsThenTheNextSendCloses)
{
    for (const bool cleared : {true, false}) {
        SCOPED_TRACE(cleared ? "code cleared" : "code left");
        LoopbackPeer peer;
        ClearErrors = true;
        Connect(peer);
        Reported.clear();
        ClearErrors = cleared;

        peer.Reset();
        ASSERT_TRUE(PumpUntil([&] { return !Log.empty(); }));
        PumpFor(50);
        EXPECT_EQ(Log, (Entries {"Error 4 " + std::to_string(ECONNRESET)}));
        EXPECT_TRUE(Client->Active());  // until a send or receive fails
        EXPECT_TRUE(Client->Socket()->IsConnected());
        if (!cleared) {
            EXPECT_EQ(Reported, (Entries {"Asynchronous socket error 104"}));
        }

        Log.clear();
        int result = 0;
        try {
            result = Client->Socket()->SendString("(%P75)");
            EXPECT_TRUE(cleared) << "the send error was not raised";
        } catch (const ESocketError& error) {
            EXPECT_FALSE(cleared);
            EXPECT_STREQ(error.what(), "Windows socket error: Broken pipe (32), on API 'send'");
        }
        if (cleared) {
            EXPECT_EQ(result, -1);
        }
        EXPECT_EQ(Log, (Entries {"Error 1 " + std::to_string(EPIPE), "Disconnect"}));
        EXPECT_FALSE(Client->Active());
        EXPECT_EQ(Client->Socket()->SocketHandle(), INVALID_SOCKET);
    }
}

TEST_F(ClientTest, WaitForDataWakesOnDataOrCloseAndOtherwiseTimesOut)
{
    using Clock = std::chrono::steady_clock;
    const auto elapsedMs = [](Clock::time_point since) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
    };
    LoopbackPeer peer;
    EXPECT_FALSE(Client->Socket()->WaitForData(1000));  // not connected: at once
    Connect(peer);
    TClientWinSocket* socket = Client->Socket();

    auto start = Clock::now();
    EXPECT_FALSE(socket->WaitForData(200));
    EXPECT_GE(elapsedMs(start), 190);

    std::thread board([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        peer.Send("(N)");
    });
    start = Clock::now();
    EXPECT_TRUE(socket->WaitForData(5000));
    board.join();
    EXPECT_LT(elapsedMs(start), 2000);
    EXPECT_EQ(socket->ReceiveString(), "(N)");

    peer.Close();
    start = Clock::now();
    EXPECT_FALSE(socket->WaitForData(5000));
    EXPECT_LT(elapsedMs(start), 2000);
}

TEST_F(ClientTest, UnreadReplyCostsNoProcessorTime)
{
    LoopbackPeer peer;
    Connect(peer);
    peer.Send("(%FB 5.6 5.5)");
    ASSERT_TRUE(PumpUntil([&] { return Logged("Read+"); }));

    double before = ProcessCpuMs();
    RunEventLoopFor(1000);
    EXPECT_LT(ProcessCpuMs() - before, 150.0) << "idle loop";

    // The same inside a nested loop run from a notification handler.
    peer.Send("(N)");
    double nested = -1;
    bool entered = false;
    Client->OnRead = [&](QObject*, TCustomWinSocket*) {
        if (entered)
            return;
        entered = true;
        const double start = ProcessCpuMs();
        RunEventLoopFor(1000);
        nested = ProcessCpuMs() - start;
    };
    char one;
    Client->Socket()->ReceiveBytes(&one, 1);  // re-arms Read: bytes are still waiting
    ASSERT_TRUE(PumpUntil([&] { return nested >= 0; }, 5000));
    EXPECT_LT(nested, 150.0) << "nested loop";
    EXPECT_EQ(Client->Socket()->PendingBytes(), 15);
}
