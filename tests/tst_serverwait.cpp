// How long the program waits for the server's answer: the statement timeout that a connection's
// options give the server, read with the server's units, and a limit of each connection's own.
#include "data/Connection.h"
#include "data/DbError.h"
#include "data/Recordset.h"
#include "data/ServerConfig.h"
#include "data/StatementTimeout.h"
#include "data/Wait.h"
#include "support/TestSupport.h"

#include <QtTest>

namespace {

// Stands in for the program's wait box: gives the statement up at the limit it is told, and
// notes that limit.
class LimitWatch {
public:
    LimitWatch() {
        db::SetWaitHandler({[this](qint64 waitedMs, qint64 limitMs, bool) {
                                limits_.append(limitMs);
                                return limitMs > 0 && waitedMs >= limitMs
                                           ? db::WaitAnswer::GiveUp
                                           : db::WaitAnswer::KeepWaiting;
                            },
                            {}});
    }
    ~LimitWatch() { db::SetWaitHandler({}); }
    // The limits the waits were given since the last call, once each.
    QList<qint64> Take() {
        QList<qint64> seen;
        for (const qint64 limit : std::as_const(limits_))
            if (!seen.contains(limit))
                seen.append(limit);
        limits_.clear();
        return seen;
    }

private:
    QList<qint64> limits_;
};

void Open(db::Connection& connection, const QString& server) {
    connection.Open(serverconf::ServerConnectionString(server), QString(), QString());
}

// Waits on the server for a while, long enough for the wait to take turns.
void Sleep(db::Connection& connection, double seconds) {
    db::Recordset rs;
    rs.Open(QStringLiteral("SELECT pg_sleep(%1) AS slept").arg(seconds), connection);
}

} // namespace

class TestServerWait : public QObject {
    Q_OBJECT
private slots:
    void statementTimeoutIsReadWithItsUnit_data();
    void statementTimeoutIsReadWithItsUnit();
    void serverGivesItsAnswerWithinTheTimeout_data();
    void serverGivesItsAnswerWithinTheTimeout();
    void serverCancelsBeforeTheProgramGivesUp();
    void eachConnectionKeepsItsOwnLimit();
};

void TestServerWait::statementTimeoutIsReadWithItsUnit_data() {
    QTest::addColumn<QString>("options");
    QTest::addColumn<qint64>("limitMs");
    QTest::newRow("none") << "" << qint64(15000);
    QTest::newRow("bare number, milliseconds") << "-c statement_timeout=4000" << qint64(5000);
    QTest::newRow("milliseconds") << "-c statement_timeout=500ms" << qint64(1500);
    QTest::newRow("seconds") << "-c statement_timeout=30s" << qint64(31000);
    QTest::newRow("minutes") << "-c statement_timeout=2min" << qint64(121000);
    QTest::newRow("hours") << "-c statement_timeout=1h" << qint64(3601000);
    QTest::newRow("days") << "-c statement_timeout=1d" << qint64(86401000);
    QTest::newRow("microseconds") << "-c statement_timeout=2500000us" << qint64(3500);
    QTest::newRow("fraction of a unit") << "-c statement_timeout=1.5s" << qint64(2500);
    QTest::newRow("long form, dashes") << "--statement-timeout=30s" << qint64(31000);
    QTest::newRow("no blank after -c") << "-cstatement_timeout=10s" << qint64(11000);
    QTest::newRow("among others") << "-c lock_timeout=1s -c statement_timeout=20s -c x.y=2"
                                  << qint64(21000);
    QTest::newRow("the last one counts")
        << "-c statement_timeout=10s -c statement_timeout=2s" << qint64(3000);
    QTest::newRow("zero: no timeout") << "-c statement_timeout=0" << qint64(15000);
    QTest::newRow("another setting's") << "-c lock_timeout=5s" << qint64(15000);
    QTest::newRow("unit the server refuses") << "-c statement_timeout=30S" << qint64(15000);
    QTest::newRow("not a number") << "-c statement_timeout=soon" << qint64(15000);
}

void TestServerWait::statementTimeoutIsReadWithItsUnit() {
    QFETCH(QString, options);
    QFETCH(qint64, limitMs);
    QCOMPARE(db::AnswerLimitMs(options), limitMs);
}

void TestServerWait::serverGivesItsAnswerWithinTheTimeout_data() {
    QTest::addColumn<bool>("uri");
    QTest::newRow("keywords") << false;
    QTest::newRow("URI") << true;
}

// A statement of two seconds under a timeout of thirty is waited for to its end.
void TestServerWait::serverGivesItsAnswerWithinTheTimeout() {
    QVERIFY2(HasTestServer(), kNeedsTestServer);
    QFETCH(bool, uri);
    LimitWatch watch;
    db::Connection connection;
    Open(connection, uri ? TestServerUri() + QStringLiteral("?options=-c%20statement_timeout%3D30s")
                         : TestServer() + QStringLiteral(" options='-c statement_timeout=30s'"));
    Sleep(connection, 2);
    QCOMPARE(watch.Take(), QList<qint64>{31000});
}

// The server's own cancel comes first and is reported as the server's error: the program does
// not give the connection up.
void TestServerWait::serverCancelsBeforeTheProgramGivesUp() {
    QVERIFY2(HasTestServer(), kNeedsTestServer);
    LimitWatch watch;
    db::Connection connection;
    Open(connection, TestServer() + QStringLiteral(" options='-c statement_timeout=1s'"));
    try {
        Sleep(connection, 4);
        QFAIL("a statement longer than the timeout ran to its end");
    } catch (const db::ServerLostError& error) {
        QFAIL(qPrintable(QStringLiteral("the program gave up first: ") + error.details()));
    } catch (const db::Error& error) {
        QCOMPARE(error.engineCode(), QStringLiteral("SQLSTATE 57014"));
    }
    QCOMPARE(watch.Take(), QList<qint64>{2000});
    Sleep(connection, 0.1); // the same connection goes on
}

// A connection made later, with other options, leaves an earlier one's limit as it was.
void TestServerWait::eachConnectionKeepsItsOwnLimit() {
    QVERIFY2(HasTestServer(), kNeedsTestServer);
    LimitWatch watch;
    db::Connection shortLimit;
    Open(shortLimit, TestServer() + QStringLiteral(" options='-c statement_timeout=2500'"));
    db::Connection usual;
    Open(usual, TestServer());
    watch.Take();
    Sleep(shortLimit, 0.2);
    QCOMPARE(watch.Take(), QList<qint64>{3500});
    Sleep(usual, 0.2);
    QCOMPARE(watch.Take(), QList<qint64>{15000});
    // Connected anew after the server ended the session: the same limit.
    db::Connection admin;
    Open(admin, TestServer());
    db::Recordset backend;
    backend.Open(QStringLiteral("SELECT pg_backend_pid() AS pid"), shortLimit);
    const qint64 pid = backend.Field(QStringLiteral("pid")).toLongLong();
    backend.Close();
    admin.Execute(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid));
    QTest::qWait(200);
    watch.Take();
    Sleep(shortLimit, 0.2);
    QCOMPARE(watch.Take(), QList<qint64>{3500});
}

QTEST_GUILESS_MAIN(TestServerWait)
#include "tst_serverwait.moc"
