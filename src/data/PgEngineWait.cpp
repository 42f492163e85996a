#include "data/PgEngineWait.h"

#include "data/DbError.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <chrono>
#include <future>
#include <libpq-fe.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

namespace db {

namespace {

// Asks the server to cancel the statement under way. The request is a connection of its own,
// which a server out of reach would hold for minutes, so it is sent from a thread of its own; the
// future it returns is ready once the server has taken the request (or refused the connection).
std::future<void> SendCancel(PGconn* conn) {
    PGcancel* cancel = PQgetCancel(conn);
    if (cancel == nullptr)
        return {};
    std::promise<void> taken;
    std::future<void> answer = taken.get_future();
    std::thread([cancel, taken = std::move(taken)]() mutable {
        char error[256];
        PQcancel(cancel, error, sizeof error);
        PQfreeCancel(cancel);
        taken.set_value();
    }).detach();
    return answer;
}

// Gives the connection up: the server ends whatever transaction it held when it next reads from
// it, and the next statement connects anew.
void GiveUp(PGconn* conn) {
    shutdown(PQsocket(conn), SHUT_RDWR);
    PQconsumeInput(conn); // sees the end of the connection
}

} // namespace

bool CancelStatement(const PgLink& link) {
    PGconn* conn = link.conn;
    constexpr auto kTurn = std::chrono::milliseconds(20);
    const std::future<void> taken = SendCancel(conn);
    if (!taken.valid())
        return true;
    QElapsedTimer waited;
    waited.start();
    const auto done = qScopeGuard([] { WaitDone(); });
    while (taken.wait_for(kTurn) != std::future_status::ready) {
        if (WaitTurn(waited.elapsed(), link.answerLimitMs, true) != WaitAnswer::KeepWaiting) {
            GiveUp(conn);
            return false;
        }
    }
    return true;
}

bool AwaitAnswer(const PgLink& link, WaitAnswer* why) {
    PGconn* conn = link.conn;
    constexpr int kTurnMs = 20;
    QElapsedTimer waited;
    waited.start();
    bool turned = false;
    const auto done = qScopeGuard([&turned] {
        if (turned)
            WaitDone();
    });
    pollfd socket{PQsocket(conn), POLLIN, 0};
    while (PQconsumeInput(conn) != 0 && PQisBusy(conn) != 0) {
        poll(&socket, 1, kTurnMs);
        turned = true;
        const WaitAnswer answer = WaitTurn(waited.elapsed(), link.answerLimitMs, true);
        if (answer != WaitAnswer::KeepWaiting) {
            // A user who stops waiting asks the server to cancel the statement first, as a
            // courtesy to it; nobody waits for that request.
            if (answer == WaitAnswer::Cancel)
                SendCancel(conn);
            GiveUp(conn);
            if (why != nullptr)
                *why = answer;
            return false;
        }
    }
    return true;
}

void AwaitAnswerOrThrow(const PgLink& link) {
    WaitAnswer why = WaitAnswer::KeepWaiting;
    if (AwaitAnswer(link, &why))
        return;
    if (why == WaitAnswer::Cancel)
        throw ServerLostError(QStringLiteral("stopped waiting for the server; the connection was "
                                             "given up"),
                              QString(), false, ErrorKind::Cancelled);
    throw ServerLostError(QStringLiteral("the server did not answer within %1 ms; the "
                                         "connection was given up")
                              .arg(link.answerLimitMs),
                          QString(), false, ErrorKind::NoAnswer);
}

void Drain(const PgLink& link) {
    while (AwaitAnswer(link)) {
        PGresult* rest = PQgetResult(link.conn);
        if (rest == nullptr)
            return;
        PQclear(rest);
    }
}

} // namespace db
