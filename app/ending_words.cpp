// Sentences built from the account's parts, each through the translations
// (context "EndingWords"): the window speaks Portuguese.
#include "app/ending_words.h"

#include <QCoreApplication>
#include <QStringList>

namespace EndingWords {

namespace {

// Why the link failed, as the account words it for ktr06-flash too.
QString linkErrorText(const loader::OutcomeAccount& account)
{
    // The account supplies the wording, so the window and ktr06-flash describe a link failure the
    // same way.
    return QString::fromStdString(account.linkErrorText());
}

QString bankName(const loader::OutcomeAccount& account)
{
    // A probe has no bank, so the result is empty. Any %1 filled with it stays blank.
    if (!account.bank)
        return {};
    return QString::fromLatin1(loader::shownBankName(*account.bank));
}

// The text is chosen by operation and then by ending. Any combination not listed, such as a probe
// that read the versions, gives an empty text that statusText drops.
QString happened(const loader::OutcomeAccount& account)
{
    using loader::Ending;
    const QString bank = bankName(account);
    switch (account.operation) {
    case loader::Operation::Probe:
        switch (account.ending) {
        // This text is fixed Portuguese and does not go through the translations, unlike the other
        // texts here.
        case Ending::NoReply: return QStringLiteral("Sem resposta da KTR06");
        case Ending::OldLoader:
            return QCoreApplication::translate("EndingWords", "The board's loader is too old for this updater");
        case Ending::LinkFailed:
            return QCoreApplication::translate("EndingWords", "The link failed during the probe: %1")
                .arg(linkErrorText(account));
        default: return {};
        }
    case loader::Operation::Erase:
        switch (account.ending) {
        case Ending::Done: return QCoreApplication::translate("EndingWords", "%1 erased").arg(bank);
        case Ending::NoReply:
            return QCoreApplication::translate("EndingWords", "No answer to the erase of %1").arg(bank);
        case Ending::LinkFailed:
            return QCoreApplication::translate("EndingWords", "The link failed during the erase of %1: %2")
                .arg(bank, linkErrorText(account));
        case Ending::Cancelled:
            return QCoreApplication::translate("EndingWords", "The erase of %1 was stopped").arg(bank);
        default: return {};
        }
    case loader::Operation::Write:
        switch (account.ending) {
        case Ending::Done: return QCoreApplication::translate("EndingWords", "%1 written").arg(bank);
        case Ending::NotStarted:
            return QCoreApplication::translate("EndingWords", "The write of %1 did not start").arg(bank);
        case Ending::Incomplete:
            // Chained arg calls fill the lowest-numbered placeholder first. For example, bank "M1"
            // at record 40 of 200 fills %1, then %2=40, %3=200, and %4 takes the reason text.
            return QCoreApplication::translate("EndingWords", "The write of %1 stopped at record %2 of %3: %4")
                .arg(bank)
                .arg(account.lineReached)
                .arg(account.lineCount)
                .arg(QString::fromStdString(loader::reasonText(account.reason)));
        case Ending::LinkFailed:
            // The placeholders appear out of order in the text. The first arg still fills %1 with
            // the bank, wherever %1 sits, so a translation may reorder them freely.
            return QCoreApplication::translate("EndingWords",
                                               "The link failed at record %2 of %3 of the write of %1: %4")
                .arg(bank)
                .arg(account.lineReached)
                .arg(account.lineCount)
                .arg(linkErrorText(account));
        case Ending::Cancelled:
            return QCoreApplication::translate("EndingWords",
                                               "The technician stopped the write of %1 at record %2 of %3")
                .arg(bank)
                .arg(account.lineReached)
                .arg(account.lineCount);
        default: return {};
        }
    }
    // This is reached only for an operation outside the three handled above.
    return {};
}

// What the bank holds, in the words ktr06-flash uses too.
QString holds(const loader::OutcomeAccount& account)
{
    return QString::fromStdString(loader::bankContentText(account));
}

QString sentence(QString text)
{
    // Only the first character is raised: "erase failed" becomes "Erase failed", and the rest
    // keeps its case.
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

} // namespace

QString statusText(const loader::OutcomeAccount& account)
{
    // The parts come in a fixed order: what happened, then what the bank holds, then the next
    // step. Empty parts are left out.
    QStringList parts;
    for (const QString& part :
         {happened(account), holds(account), QString::fromStdString(loader::nextStepText(account.next))})
        if (!part.isEmpty())
            parts << sentence(part);
    // Two parts "A" and "B" give "A. B.". When there are no parts, the result is an empty string
    // with no full stop.
    return parts.isEmpty() ? QString() : parts.join(QStringLiteral(". ")) + QLatin1Char('.');
}

std::optional<QString> bankLabelText(loader::BankContent content)
{
    switch (content) {
    // The label keeps the version read earlier.
    case loader::BankContent::Untouched: return std::nullopt;
    case loader::BankContent::MaybeErased: return QCoreApplication::translate("EndingWords", "Firmware: may be erased");
    case loader::BankContent::Erased: return QCoreApplication::translate("EndingWords", "Firmware: erased");
    case loader::BankContent::PartlyWritten:
        return QCoreApplication::translate("EndingWords", "Firmware: partly written");
    case loader::BankContent::Whole: return QCoreApplication::translate("EndingWords", "Firmware: written");
    case loader::BankContent::WholeOrPart: return QCoreApplication::translate("EndingWords", "Firmware: uncertain");
    }
    // This is reached only by a value outside the enumerators listed above.
    return std::nullopt;
}

} // namespace EndingWords
