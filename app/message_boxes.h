#pragma once
// The operator's modal message boxes and the error box for errors that escape
// a handler. Tests answer the boxes through an answerer instead of a person.
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <vector>

namespace MessageBoxes {

enum class Kind { Plain, Error, Information, Confirmation };
// Withdrawn: the box was closed by withdraw() before anyone answered it.
enum class Answer { Ok, Yes, No, Withdrawn };

// "Atualizador Velquarin": caption of the plain boxes and of the error box.
QString applicationTitle();

// The window the boxes belong to: each box is its modal child, centred over
// it. Without one (none set, or it is gone) a box stands on its own.
void setOwnerWindow(QWidget* window);
QWidget* ownerWindow();

// A modal box. Plain: caption the application title, "OK". Error: caption
// "Error", stop icon, "OK". Information: caption "Information", "OK".
// Confirmation: caption "Confirm", question icon, "&Yes" / "&No".
// Escape or the close box answers No to a confirmation and Ok otherwise.
// `details`, when given, stands under the text in the box (what happened and
// what to do next), readable without opening anything. `preferred` is the
// default button of a confirmation: Enter answers it.
// `open`, when given, points at the box while it is open (a question that may
// lose its moment before it is answered), and is null again once it has closed.
Answer show(Kind kind, const QString& text, const QString& details = {}, Answer preferred = Answer::Yes,
            QPointer<QMessageBox>* open = nullptr);

// Closes a box that is still open, unanswered: its show() returns
// Answer::Withdrawn, whatever is clicked on it afterwards.
void withdraw(QMessageBox* box);

// The error box's text: the message with "." appended when it is not empty
// and its last character comes after "." in character-code order.
QString errorBoxText(const QString& message);

// The error box: caption the application title, stop icon, one "OK" button.
// The message is taken as UTF-8, or as Latin-1 when it is not valid UTF-8.
void showErrorBox(const std::exception& error);

// Every window handler enters through this: an error it raises ends the
// handler and is shown in the error box; the program goes on.
template <class F>
void guarded(F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        showErrorBox(e);
    }
}

// For tests. An answerer is called with every box right after it is shown
// (inside its modal loop), e.g. to read it and click a button; a box the
// answerer leaves open is then closed as by Escape. With no answerer the box
// waits for a person.
struct ShownBox {
    Kind kind; // the error box of showErrorBox is recorded as Kind::Error
    QString caption;
    QString text;
    QMessageBox::Icon icon;
    QString details;       // the text under the box's own (empty when none)
    QString defaultButton; // the caption Enter presses
};
using Answerer = std::function<void(QMessageBox& box)>;
void setAnswerer(Answerer a);

// Every box shown while an answerer was set, since the last clear, oldest first.
const std::vector<ShownBox>& shownBoxes();
void clearShownBoxes();

} // namespace MessageBoxes
