#pragma once

#include <QString>
#include <optional>

// How long the program waits for a server's answer before it gives the connection up: its own
// limit, or a little more than the statement timeout that the connection's options give the
// server, so that a server that answers cancels the statement first.
namespace db {

inline constexpr qint64 kDefaultAnswerLimitMs = 15000;

// The statement_timeout that libpq's "options" (-c name=value, --name=value) give the server, in
// milliseconds, read as the server reads it: a number (a fraction rounds) and one of its units
// us, ms, s, min, h or d; a bare number is milliseconds. None when they give none, give 0 (no
// timeout) or a value the server would refuse.
std::optional<qint64> StatementTimeoutMs(const QString& options);

// A second more than that timeout; the program's own limit without one.
qint64 AnswerLimitMs(const QString& options);

} // namespace db
