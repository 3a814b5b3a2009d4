// The serial ports as the window shows them: the ports present in the port
// box, what the error box says when a port does not open, and a device that
// goes away while the port is open.
#include "tests/app/end_to_end/board_window_fixture.h"

#include "app/remembered_links.h"
#include "serial/open_failure.h"
#include "serial/serial_platform.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <cerrno>
#include <cstring>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const StableName = "usb-Test_Adapter_KTR06_A1B2C3-if00-port0";

// The system's words for the codes an open meets here, as the window says them.
QString SystemWords(int code)
{
    switch (code) {
    case ENOENT: return QString::fromUtf8("Arquivo ou diretório inexistente");
    case EACCES: return QString::fromUtf8("Permissão negada");
    case EBUSY: return QString::fromUtf8("Dispositivo ou recurso ocupado");
    default: return {};
    }
}

// Picks the entry as with the mouse in the open list.
void PickInOpenList(QComboBox& box, int index)
{
    box.showPopup();
    QAbstractItemView* view = box.view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible(); }, 3000));
    const QRect item = view->visualRect(view->model()->index(index, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view->isVisible(); }, 3000));
}

} // namespace

TEST_F(WindowTest, APortReachedThroughAByIdLinkIsListedUnderItsStableName)
{
    RawPty adapter;
    ASSERT_FALSE(adapter.SlavePath.empty());
    const QString device = QString::fromStdString(adapter.SlavePath);
    QTemporaryDir byId;
    ASSERT_TRUE(byId.isValid());
    const QString link = byId.filePath(QString::fromLatin1(StableName));
    SerialPortBox* box = Window().controls().serialPortBox;
    box->setStableNameDirectory(byId.path().toStdString());

    // The list is looked up each time it opens: the adapter is in it only
    // once it has its link.
    box->showPopup();
    EXPECT_LT(box->findData(device), 0);
    box->hidePopup();
    ASSERT_TRUE(QFile::link(device, link));
    box->showPopup();
    const int index = box->findData(device);
    box->hidePopup();
    ASSERT_GE(index, 0);
    EXPECT_EQ(box->itemText(index),
              QString::fromLatin1(StableName) + QString::fromUtf8(" — Test Adapter KTR06 A1B2C3"));

    // Picked from the list, the device itself is opened.
    PickInOpenList(*box, index);
    EXPECT_EQ(box->currentText(), box->itemText(index));
    Window().controls().openSerialButton->click();
    ASSERT_TRUE(WindowAccess(Window()).serialPort().isOpen());
    EXPECT_EQ(WindowAccess(Window()).serialPort().portName(), adapter.SlavePath);
    ExpectRow(Window(), SerialOpen);
    EXPECT_TRUE(Boxes().empty());
    CloseLink(Link::Serial);

    // The program started again offers the port first, by its stable name;
    // with the by-id folder looked at, as its entry.
    ReopenWindow();
    box = Window().controls().serialPortBox;
    EXPECT_EQ(box->itemData(0).toString(), link);
    box->setStableNameDirectory(byId.path().toStdString());
    box->refreshPorts();
    EXPECT_EQ(box->itemData(0).toString(), device);
    EXPECT_EQ(box->itemText(0), QString::fromLatin1(StableName) + QString::fromUtf8(" — Test Adapter KTR06 A1B2C3"));
    // The field as remembered opens the same device, through its link.
    Window().controls().openSerialButton->click();
    ASSERT_TRUE(WindowAccess(Window()).serialPort().isOpen());
    CloseLink(Link::Serial);
}

TEST_F(WindowTest, TypedNamesStillOpen)
{
    RawPty pty;
    ASSERT_FALSE(pty.SlavePath.empty());
    // The full path as typed, with blanks around it.
    Window().controls().serialPortBox->setEditText(QStringLiteral("  %1 ").arg(QString::fromStdString(pty.SlavePath)));
    Window().controls().openSerialButton->click();
    ASSERT_TRUE(WindowAccess(Window()).serialPort().isOpen());
    EXPECT_EQ(WindowAccess(Window()).serialPort().portName(), pty.SlavePath);
    CloseLink(Link::Serial);

    // A COM name still means a standard port: COM99 is /dev/ttyS98, which no
    // machine has, and the box names that device.
    Window().controls().serialPortBox->setEditText(QStringLiteral("COM99"));
    Window().controls().openSerialButton->click();
    EXPECT_FALSE(WindowAccess(Window()).serialPort().isOpen());
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_TRUE(Boxes()[0].text.contains(QStringLiteral("\nDispositivo: /dev/ttyS98\n")))
        << Boxes()[0].text.toStdString();
}

TEST_F(WindowTest, ANameThatIsNoSerialTerminalIsRefusedWithItsReason)
{
    QTemporaryFile plainFile(QStringLiteral("/dev/shm/ktr06-XXXXXX"));
    ASSERT_TRUE(plainFile.open());
    const QString plain = plainFile.fileName();
    const struct {
        QString name;
        QString device;
        QString reason;
    } cases[] = {
        {"/dev/null", "/dev/null", "/dev/null não é uma porta serial: não é um terminal."},
        {"/dev/pts", "/dev/pts", "/dev/pts não é uma porta serial: é um diretório."},
        {"/dev/ptmx", "/dev/ptmx", "/dev/ptmx não é uma porta serial: ele cria novos pseudoterminais."},
        {"/etc/passwd", "/etc/passwd", "/etc/passwd não é uma porta serial: portas seriais são dispositivos em /dev."},
        {"/dev/../etc/passwd", "/etc/passwd",
         "/etc/passwd não é uma porta serial: portas seriais são dispositivos em /dev."},
        {plain, plain, plain + " não é uma porta serial: não é um dispositivo."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        MessageBoxes::clearShownBoxes();
        Window().controls().serialPortBox->setEditText(c.name);
        const long openedBefore = SerialDevice::devicesOpened();
        Window().controls().openSerialButton->click();
        EXPECT_EQ(SerialDevice::devicesOpened(), openedBefore) << "refused only after it was opened";
        EXPECT_FALSE(WindowAccess(Window()).serialPort().isOpen());
        ExpectRow(Window(), NoLink);
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(Boxes()[0].caption, QStringLiteral("Atualizador Velquarin"));
        EXPECT_EQ(Boxes()[0].icon, QMessageBox::Critical);
        // Under the reason, what to do about it; beside the page the same.
        const QString next = QStringLiteral("Digite ou escolha a porta serial da placa e tente de novo.");
        EXPECT_EQ(Boxes()[0].text, QStringLiteral("Unable to open com port (Error: %1)\nDispositivo: %2\n%3\n%4")
                                       .arg(ENOTTY)
                                       .arg(c.device, c.reason, next));
        EXPECT_TRUE(Window().controls().endingNotice->text().startsWith(QStringLiteral("Falha ao abrir a porta serial ")
                                                                        + c.name + QStringLiteral(": ")));
        EXPECT_TRUE(Window().controls().endingNotice->text().endsWith(next));
    }
}

TEST_F(WindowTest, AFailedOpenShowsTheSystemsWordsAndWhatCanBeDone)
{
    // Another program holds the port, as a terminal program left open would.
    RawPty pty;
    ASSERT_FALSE(pty.SlavePath.empty());
    QProcess holder;
    holder.start(QStringLiteral("flock"), {QStringLiteral("--exclusive"), QString::fromStdString(pty.SlavePath),
                                           QStringLiteral("sleep"), QStringLiteral("60")});
    ASSERT_TRUE(holder.waitForStarted(5000));
    ASSERT_TRUE(WaitUntil([&] { return processesHolding(pty.SlavePath).size() >= 2; }, 5000));
    const QString holderId = QString::number(holder.processId());

    const QString missing = QStringLiteral("/dev/ktr06-no-such-device");
    const QString presentPorts = availableSerialPorts().empty() ? QString::fromUtf8("Nenhuma porta serial presente.")
                                                                : QStringLiteral("Portas seriais presentes: ");
    const struct {
        const char* what;
        QString name;
        int code;
        QStringList lines; // under the first line, each a line of its own or the start of one
    } cases[] = {
        {"in use by another program",
         QString::fromStdString(pty.SlavePath),
         EBUSY,
         {QStringLiteral("Dispositivo: ") + QString::fromStdString(pty.SlavePath), SystemWords(EBUSY),
          QString::fromUtf8("Ela está em uso por outro programa: flock (processo ") + holderId
              + QStringLiteral("), sleep (processo ")}},
        {"missing",
         missing,
         ENOENT,
         {QStringLiteral("Dispositivo: ") + missing, SystemWords(ENOENT), presentPorts,
          QString::fromUtf8("Conecte o adaptador da placa ou escolha uma das portas presentes e tente de novo.")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MessageBoxes::clearShownBoxes();
        Window().controls().serialPortBox->setEditText(c.name);
        Window().controls().openSerialButton->click();
        EXPECT_FALSE(WindowAccess(Window()).serialPort().isOpen());
        ExpectRow(Window(), NoLink);
        ASSERT_EQ(Boxes().size(), 1u);
        const QStringList shown = Boxes()[0].text.split(QLatin1Char('\n'));
        ASSERT_EQ(shown.size(), c.lines.size() + 1) << Boxes()[0].text.toStdString();
        EXPECT_EQ(shown[0], QStringLiteral("Unable to open com port (Error: %1)").arg(c.code));
        for (int i = 0; i < c.lines.size(); ++i)
            EXPECT_TRUE(shown[i + 1].startsWith(c.lines[i])) << shown[i + 1].toStdString();
    }
    holder.kill();
    holder.waitForFinished(5000);
}

TEST_F(WindowTest, AnEmptyPortFieldIsRefusedAndNothingIsOpened)
{
    for (const QString& typed : {QString(), QStringLiteral("   ")}) {
        SCOPED_TRACE(typed.toStdString());
        Window().controls().serialPortBox->setEditText(typed);
        const long openedBefore = SerialDevice::devicesOpened();
        Window().controls().openSerialButton->click();
        EXPECT_FALSE(WindowAccess(Window()).serialPort().isOpen());
        EXPECT_EQ(SerialDevice::devicesOpened(), openedBefore) << "a device was opened";
        ExpectRow(Window(), NoLink);
        EXPECT_TRUE(Boxes().empty());
        EXPECT_EQ(Window().statusPanel(0)->text(), QStringLiteral("Nenhuma porta serial dada: digite ou escolha uma"));
        EXPECT_EQ(RememberedLinks().lastPort(), QString()) << "nothing was used, nothing is remembered";
    }
}

// Root may open any device, so the check runs again in a child process of
// this test program that has given its rights up; the variable tells the
// child which device to try. The device is root's, mode 0600: joining a
// group cannot help, and the box says whose it is instead.
TEST_F(WindowTest, APortOnlyItsOwnerMayUseSaysWhoOwnsIt)
{
    const char* const DeviceVariable = "KTR06_TEST_FORBIDDEN_DEVICE";
    const QByteArray forbidden = qgetenv(DeviceVariable);
    if (forbidden.isEmpty()) {
        RawPty pty;
        ASSERT_FALSE(pty.SlavePath.empty());
        ASSERT_EQ(::chown(pty.SlavePath.c_str(), 0, 0), 0) << std::strerror(errno);
        ASSERT_EQ(::chmod(pty.SlavePath.c_str(), 0600), 0) << std::strerror(errno);
        // The child's own temporary files go where it may remove them again.
        QTemporaryDir scratch;
        ASSERT_TRUE(scratch.isValid());
        ASSERT_EQ(::chmod(QFile::encodeName(scratch.path()).constData(), 01777), 0);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(DeviceVariable), QString::fromStdString(pty.SlavePath));
        environment.insert(QStringLiteral("TMPDIR"), scratch.path());
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=WindowTest.APortOnlyItsOwnerMayUseSaysWhoOwnsIt")});
        ASSERT_TRUE(child.waitForFinished(120000));
        const QByteArray output = child.readAll();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
        return;
    }

    if (::geteuid() == 0) {
        // Nobody's rights: no group that might own the device.
        constexpr uid_t Nobody = 65534;
        ASSERT_EQ(::setgroups(0, nullptr), 0);
        ASSERT_EQ(::setgid(Nobody), 0);
        ASSERT_EQ(::setuid(Nobody), 0);
    }
    const std::string device = forbidden.toStdString();
    ASSERT_NE(::access(device.c_str(), R_OK | W_OK), 0) << "the device is open to this user";
    struct stat node {};
    ASSERT_EQ(::stat(device.c_str(), &node), 0);
    ASSERT_EQ(node.st_mode & 07777, 0600u);
    const group* owners = ::getgrgid(node.st_gid);
    ASSERT_NE(owners, nullptr);

    Window().controls().serialPortBox->setEditText(QString::fromStdString(device));
    Window().controls().openSerialButton->click();
    EXPECT_FALSE(WindowAccess(Window()).serialPort().isOpen());
    ExpectRow(Window(), NoLink);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(
        Boxes()[0].text,
        QStringLiteral("Unable to open com port (Error: %1)\nDispositivo: %2\n%3\n")
                .arg(EACCES)
                .arg(QString::fromStdString(device), SystemWords(EACCES))
            + QString::fromUtf8("Sem permissão para usá-la: ela pertence a root (grupo %1) com modo 0600, que não "
                                "deixa nenhum grupo usá-la, então entrar em um grupo não adianta. Peça a um "
                                "administrador que a passe ao grupo dialout com modo 0660.")
                  .arg(QString::fromLocal8Bit(owners->gr_name)));
    EXPECT_FALSE(Boxes()[0].text.contains(QStringLiteral("usermod")));
}

TEST_F(WindowTest, ADeviceUnpluggedWhileOpenReturnsTheWindowToTheClosedRow)
{
    RawPty adapter;
    ASSERT_FALSE(adapter.SlavePath.empty());
    OpenSerialPort(adapter.SlavePath);
    ExpectRow(Window(), SerialOpen);

    adapter.HangUp();
    ASSERT_TRUE(WaitUntil([&] { return Window().linkState() == MainWindow::LinkState::Closed; }, 3000));
    ExpectRow(Window(), NoLink);
    EXPECT_EQ(Window().statusPanel(0)->text(),
              QStringLiteral("Dispositivo serial desconectado: ") + QString::fromStdString(adapter.SlavePath));
    EXPECT_TRUE(Boxes().empty());

    // Plugged in again (here: another device), the port opens as before.
    RawPty again;
    ASSERT_FALSE(again.SlavePath.empty());
    OpenSerialPort(again.SlavePath);
    ExpectRow(Window(), SerialOpen);
}
