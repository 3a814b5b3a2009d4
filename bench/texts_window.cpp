// The second yardstick for the updater's start-up: a bare window of the main
// window's size showing only the texts the main window shows when it opens,
// each in its font, as plain labels; no controls, no banner. Every window that shows these texts pays at least this much: Qt
// loads a font engine per font and shapes and draws each text on the main
// thread, where the bare window draws no text at all.
#include "data/embedded.h"
#include "data/project_version.h"
#include "ui/information_pages.h"
#include "ui/look.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>

namespace {

struct Text {
    const char* utf8;
    QFont font;
    QPoint place;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(831, 633);
    window.setFont(look::font(look::sansFamily, 12));

    const QFont plain = window.font(), title = look::font(look::sansFamily, 28);
    const QFont caption = look::font(look::sansFamily, 13), value = look::font(look::sansFamily, 13, true);
    const QFont strip = look::font(look::wideFamily, 12, true), box = look::font(look::wideFamily, 12);
    const QString recordCount = QString::number(embedded::firmwareLineCount() - 2);
    const Text texts[] = {
        {"Atualizador KTR06  Firmware V5.6 M7.0  22/04/22", title, {16, 98}},
        {"Atualizador Vr. " KTR_VERSION_MAJOR_MINOR "/Monitor 7.0", plain, {4, 616}},
        {"Velquarin Redudição e Controle Ltda.", plain, {410, 616}},
        {"KTR06 -  Monitor: 7.0", plain, {12, 168}},
        {"Atualizações", plain, {160, 168}},
        {"Status da Atualização", strip, {120, 194}},
        {"Comunicação serial", strip, {470, 194}},
        {"Comunicação rede", strip, {475, 288}},
        {"Bombas", strip, {900, 386}},
        {"Banco 1", strip, {70, 420}},
        {"Banco 2", strip, {270, 420}},
        {"Número", caption, {16, 226}},
        {"Registro", caption, {16, 254}},
        {"Tentativas", caption, {16, 282}},
        {"Erros", caption, {16, 310}},
        {"0", value, {380, 254}},
        {"0", value, {380, 282}},
        {"0", value, {380, 310}},
        {"Analisar KTR06", plain, {160, 356}},
        {"COM1", box, {450, 222}},
        {"Abrir serial", plain, {500, 252}},
        {"Conectar ethernet", plain, {480, 346}},
        {"Firmware", caption, {16, 446}},
        {"Firmware", caption, {216, 446}},
        {"Atualizar", plain, {70, 480}},
        {"Atualizar", plain, {270, 480}},
    };
    const auto show = [&window](const QString& text, const QFont& font, const QPoint& place) {
        auto* label = new QLabel(text, &window);
        label->setFont(font);
        label->move(place);
        label->adjustSize();
    };
    for (const Text& text : texts)
        show(QString::fromUtf8(text.utf8), text.font, text.place);
    show(recordCount, value, {380, 226});
    const QFont pump = look::font(look::serifFamily, 12);
    const QStringList& pumps = InformationPages::pumpItems();
    for (qsizetype i = 0; i < pumps.size(); ++i)
        show(pumps[i], pump, {414 + 121 * static_cast<int>(i / 12), 378 + 15 * static_cast<int>(i % 12)});

    window.show();
    return QApplication::exec();
}
