/*
 * Shows the operator's modal boxes through one path: show() and showErrorBox() build a stack
 * QMessageBox and hand it to runBox(), which runs its modal loop and turns the click into a
 * result. The answerer, the owner window and the record of shown boxes are function-local statics
 * shared by every call. When an answerer is set, each box is recorded and answered from inside its
 * own loop. withdraw() marks a box so that runBox reports no button, whatever happens to it later.
 */
#include "app/message_boxes.h"

#include <QByteArray>
#include <QPointer>
#include <QPushButton>
#include <QStringDecoder>
#include <QTimer>

#include <utility>

namespace MessageBoxes {
namespace {

Answerer& currentAnswerer()
{
    static Answerer answerer;
    return answerer;
}

QPointer<QWidget>& owner()
{
    static QPointer<QWidget> owner;
    return owner;
}

std::vector<ShownBox>& shownRecord()
{
    static std::vector<ShownBox> shown;
    return shown;
}

// The stateless UTF-8 decode is tried first; any invalid sequence makes the whole message be read
// again as Latin-1, which maps every byte. For example, a lone byte 0xE9 is invalid UTF-8 and
// becomes "é".
QString decodeMessage(const char* bytes)
{
    const QByteArray raw(bytes);
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8(raw);
    if (utf8.hasError())
        text = QString::fromLatin1(raw);
    return text;
}

// Set by withdraw() and read by runBox() after exec(), so a click that lands once the box is
// withdrawn still gives nullptr.
const char* const WithdrawnProperty = "ktrWithdrawn";

// Runs the box modally. The escape button is what Escape and the close box
// press; a box withdrawn gives no button.
QAbstractButton* runBox(QMessageBox& box, Kind kind)
{
    box.setTextFormat(Qt::PlainText);
    if (const Answerer answerer = currentAnswerer()) {
        const QString preferred = box.defaultButton() ? box.defaultButton()->text() : QString();
        shownRecord().push_back({kind, box.windowTitle(), box.text(), box.icon(), box.informativeText(), preferred});
        // A zero timer with the box as context fires only once exec() has started its event loop,
        // so the answerer sees the box shown. If the answerer clicks nothing, the escape button is
        // clicked so that exec() returns.
        QTimer::singleShot(0, &box, [&box, answerer] {
            answerer(box);
            if (box.isVisible() && !box.clickedButton() && box.escapeButton())
                box.escapeButton()->click();
        });
    }
    box.exec();
    if (box.property(WithdrawnProperty).toBool())
        return nullptr;
    // With nothing clicked, the escape button stands in, so a close-box close answers No to a
    // confirmation and Ok otherwise.
    return box.clickedButton() ? box.clickedButton() : box.escapeButton();
}

} // namespace

QString applicationTitle()
{
    return QStringLiteral("Atualizador Velquarin");
}

void setOwnerWindow(QWidget* window)
{
    owner() = window;
}

QWidget* ownerWindow()
{
    return owner().data();
}

Answer show(Kind kind, const QString& text, const QString& details, Answer preferred, QPointer<QMessageBox>* open)
{
    QMessageBox box(ownerWindow());
    // The QPointer goes null by itself when the stack box is destroyed at return.
    if (open)
        *open = &box;
    box.setText(text);
    box.setInformativeText(details);
    if (kind == Kind::Confirmation) {
        box.setWindowTitle(QStringLiteral("Confirm"));
        box.setIcon(QMessageBox::Question);
        QPushButton* yes = box.addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
        QPushButton* no = box.addButton(QStringLiteral("&No"), QMessageBox::NoRole);
        box.setDefaultButton(preferred == Answer::No ? no : yes);
        box.setEscapeButton(no);
        const QAbstractButton* answer = runBox(box, kind);
        return !answer ? Answer::Withdrawn : answer == yes ? Answer::Yes : Answer::No;
    }
    switch (kind) {
    case Kind::Plain:
        box.setWindowTitle(applicationTitle());
        box.setIcon(QMessageBox::NoIcon);
        break;
    case Kind::Error:
        box.setWindowTitle(QStringLiteral("Error"));
        box.setIcon(QMessageBox::Critical);
        break;
    default:
        box.setWindowTitle(QStringLiteral("Information"));
        box.setIcon(QMessageBox::Information);
        break;
    }
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    // OK is the only button, so any button returned means Ok.
    return runBox(box, kind) ? Answer::Ok : Answer::Withdrawn;
}

void withdraw(QMessageBox* box)
{
    if (!box || box->property(WithdrawnProperty).toBool())
        return;
    box->setProperty(WithdrawnProperty, true);
    box->done(QDialog::Rejected);
}

QString errorBoxText(const QString& message)
{
    // "Falha" ends with 'a', which is above '.', so it becomes "Falha."; "Falha!" stays as it is,
    // since '!' is below '.'.
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void showErrorBox(const std::exception& error)
{
    QMessageBox box(ownerWindow());
    box.setWindowTitle(applicationTitle());
    box.setIcon(QMessageBox::Critical);
    box.setText(errorBoxText(decodeMessage(error.what())));
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    runBox(box, Kind::Error);
}

void setAnswerer(Answerer a)
{
    currentAnswerer() = std::move(a);
}

const std::vector<ShownBox>& shownBoxes()
{
    return shownRecord();
}

void clearShownBoxes()
{
    shownRecord().clear();
}

} // namespace MessageBoxes
