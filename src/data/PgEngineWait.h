#pragma once

#include "data/StatementTimeout.h"
#include "data/Wait.h"

struct pg_conn;

// How the server engine waits for the server's answers: without blocking the windows, and no
// longer than the answer limit of the connection it waits on.
namespace db {

// One connection to the server and how long its statements wait for an answer.
struct PgLink {
    pg_conn* conn = nullptr;
    qint64 answerLimitMs = kDefaultAnswerLimitMs;
};

// Waits until the answer to what was sent can be read without blocking, giving the user interface
// its turns meanwhile. False when the wait was given up, and the connection with it; `why` says
// whether the user or the limit ended it.
bool AwaitAnswer(const PgLink& link, WaitAnswer* why = nullptr);
// As AwaitAnswer; a wait given up is thrown as a ServerLostError of kind Cancelled or NoAnswer.
void AwaitAnswerOrThrow(const PgLink& link);
// Cancels the statement under way and waits until the server has taken the request, giving the
// user interface its turns: sent later, the request could reach the next statement instead. False
// when the wait was given up (by the user or at the limit), and the connection with it.
bool CancelStatement(const PgLink& link);
// Reads and drops the results after the last one read; a wait given up leaves nothing to read.
void Drain(const PgLink& link);

} // namespace db
