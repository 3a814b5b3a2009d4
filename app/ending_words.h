#pragma once
// The window's words for how a probe, an erase or a bank write ended, read
// from the core's account: what happened, what the bank now holds, what to
// do next. Nothing here decides what an ending means; it only says it.
#include "loader/outcome.h"

#include <QString>

#include <optional>

namespace EndingWords {

// The whole sentence for the status panel; empty when the account has nothing
// to tell (a probe that read the versions). A stop is the technician's: the
// window says nothing more once it is closing.
QString statusText(const loader::OutcomeAccount& account);

// What a bank's label shows once the account says what the bank holds;
// nothing when the bank was not touched (its label keeps the version read).
std::optional<QString> bankLabelText(loader::BankContent content);

} // namespace EndingWords
