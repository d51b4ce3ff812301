#pragma once

#include <QString>
#include <optional>

namespace lmrk::cli {

class StopSignals;

// How an answer is read: trimmed of spaces, or as a secret (a password): not echoed while
// it is typed on a terminal, and kept as typed but for its line end.
enum class Answer { Trimmed, Secret };

// Asks `question` on the terminal (standard error) and reads one line of standard input,
// with this thread's events running so that a stop signal is heard at once. The line
// without its end (what came before the input ended, which may be nothing); nullopt when
// a stop signal came first, said as "stopped by SIGINT; " + `stopped`. A terminal echoes
// as it did before, however the question ends.
std::optional<QString> askOnTerminal(const QString &question, StopSignals &stop, const QString &stopped,
                                     Answer answer = Answer::Trimmed);

} // namespace lmrk::cli
