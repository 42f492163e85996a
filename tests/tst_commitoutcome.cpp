// What the detail screen says of a save whose commit the server did not confirm: the connection
// lost after COMMIT was sent (the server may have stored it or not: the program checks once it
// reaches the server again), and a commit the server refused or answered with ROLLBACK.
#include "data/Connection.h"
#include "data/DbError.h"
#include "data/History.h"
#include "data/PgEngine.h"
#include "data/Recordset.h"
#include "data/ServerConfig.h"
#include "platform/CommonControls.h"
#include "platform/MsgBox.h"
#include "screens/SmartNetXpButton.h"
#include "screens/frminfo.h"
#include "session/modGeneral.h"
#include "support/TestSupport.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QtTest>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using platform::MsgBoxSeam::Taken;

namespace {

// Between the program and the test server: passes everything on, except that once armed it
// breaks the connection at the first COMMIT sent after a statement that writes, before passing
// the COMMIT on or after the server has answered it (an answer the program never gets).
class CommitCutter {
public:
    // Never passes every byte on; BeforeTheServerHasIt drops the pair without sending the COMMIT,
    // so the server sees the connection close inside an open transaction and stores nothing;
    // AfterTheServerAnswered sends the COMMIT, reads the server's reply and drops the pair, so the
    // row is stored but the program gets no answer.
    enum class Cut { Never, BeforeTheServerHasIt, AfterTheServerAnswered };

    // The listener binds to loopback with port zero, so the kernel picks a free port and
    // getsockname reads it back; if any of the three calls fails, port_ stays 0, which
    // initTestCase checks. The relay thread starts last, once server_ and listener_ are set.
    CommitCutter(const QString& host, int port) : serverPort_(port) {
        server_.sin_family = AF_INET;
        inet_pton(AF_INET, host.toLatin1().constData(), &server_.sin_addr);
        server_.sin_port = htons(port);
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            listen(listener_, 8) == 0 &&
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
        relay_ = std::thread([this] { Relay(); });
    }
    // stop_ is seen by the relay within one 20 ms poll; joining before closing means the sockets
    // and pairs_ are never closed under the running thread.
    ~CommitCutter() {
        stop_ = true;
        relay_.join();
        for (const Pair& pair : pairs_) {
            close(pair.client);
            close(pair.server);
        }
        close(listener_);
    }
    int port() const { return port_; }
    // The two flags are reset before cut_ is set, so a write seen while an earlier cut was armed
    // cannot trigger this one.
    void Arm(Cut cut) {
        wrote_ = false;
        made_ = false;
        cut_ = cut;
    }
    // Whether the armed cut was made.
    bool Made() const { return made_; }

private:
    // One accepted client socket and the connection to the real server opened for it.
    struct Pair {
        int client;
        int server;
    };

    // The poll set is rebuilt on every pass because pairs_ changes: entry 0 is the listener, then
    // each pair's client and server. A pair dropped earlier in the same pass is not found again by
    // Pass, so its remaining entries are skipped.
    void Relay() {
        while (!stop_) {
            std::vector<pollfd> watched = {{listener_, POLLIN, 0}};
            for (const Pair& pair : pairs_) {
                watched.push_back({pair.client, POLLIN, 0});
                watched.push_back({pair.server, POLLIN, 0});
            }
            if (poll(watched.data(), watched.size(), 20) <= 0)
                continue;
            if (watched[0].revents & POLLIN)
                Accept();
            // Hang-ups and errors are passed too, so recv returns zero or less and the pair is
            // dropped.
            for (size_t i = 1; i < watched.size(); ++i)
                if (watched[i].revents & (POLLIN | POLLHUP | POLLERR))
                    Pass(watched[i].fd);
        }
    }

    // Each client gets its own connection to the server; if that connect fails, both sockets are
    // closed and the client sees its connection end.
    void Accept() {
        const int client = accept(listener_, nullptr, nullptr);
        const int server = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(server, reinterpret_cast<const sockaddr*>(&server_), sizeof server_) != 0) {
            close(client);
            close(server);
            return;
        }
        pairs_.push_back({client, server});
    }

    // One recv chunk per call; the direction comes from which socket of the pair it arrived on.
    void Pass(int from) {
        auto pair = std::find_if(pairs_.begin(), pairs_.end(), [from](const Pair& p) {
            return p.client == from || p.server == from;
        });
        if (pair == pairs_.end())
            return;
        const bool fromClient = pair->client == from;
        char buffer[65536];
        const ssize_t read = recv(from, buffer, sizeof buffer, 0);
        // The peer closed or failed: both ends are closed, so the other side sees the connection
        // end too.
        if (read <= 0) {
            Drop(pair);
            return;
        }
        const QByteArray bytes(buffer, int(read));
        // Only bytes from the program are inspected, and only while armed. wrote_ stays set across
        // chunks, so an UPDATE in one read and the COMMIT in a later one still trigger the cut,
        // while a COMMIT before any write passes through.
        if (fromClient && cut_ != Cut::Never) {
            if (bytes.contains("UPDATE ") || bytes.contains("INSERT INTO "))
                wrote_ = true;
            // A simple query message carries its text zero-terminated, so the explicit length
            // keeps the zero in the pattern and matches a statement that is exactly COMMIT.
            if (wrote_ && bytes.contains(QByteArray("COMMIT", 6) + '\0')) {
                if (cut_ == Cut::AfterTheServerAnswered) {
                    send(pair->server, buffer, size_t(read), MSG_NOSIGNAL);
                    // Blocks the relay until the server has answered, so the commit is known to be
                    // done before the program loses the connection.
                    recv(pair->server, buffer, sizeof buffer, 0); // the answer, kept back
                }
                // cut_ goes back to Never so only the first matching COMMIT of an arming is cut.
                made_ = true;
                cut_ = Cut::Never;
                Drop(pair);
                return;
            }
        }
        send(fromClient ? pair->server : pair->client, buffer, size_t(read), MSG_NOSIGNAL);
    }

    // erase invalidates the iterator; every caller returns right after.
    void Drop(std::vector<Pair>::iterator pair) {
        close(pair->client);
        close(pair->server);
        pairs_.erase(pair);
    }

    sockaddr_in server_{};
    int serverPort_;
    int listener_ = -1;
    int port_ = 0;
    // Only the relay thread and the destructor after its join touch it, so it needs no lock.
    std::vector<Pair> pairs_; // the relay thread's own
    // Shared between the test thread (Arm, Made) and the relay thread.
    std::atomic<enum Cut> cut_{Cut::Never};
    std::atomic<bool> wrote_{false};
    std::atomic<bool> made_{false};
    std::atomic<bool> stop_{false};
    std::thread relay_;
};

// Splits a space-separated key=value string; section from field 1 to the end keeps any '=' inside
// the value. An absent key gives an empty string, and a port of 0 after toInt.
QString Keyword(const QString& conninfo, const QString& keyword) {
    for (const QString& pair : conninfo.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (pair.section(QLatin1Char('='), 0, 0) == keyword)
            return pair.section(QLatin1Char('='), 1);
    return QString();
}

} // namespace

class TestCommitOutcome : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void lostAfterCommitIsCheckedOnceTheServerAnswers_data();
    void lostAfterCommitIsCheckedOnceTheServerAnswers();
    void commitRefusedAtTheEndIsAFailure();
    void commitAnsweredWithRollbackIsAFailure();

private:
    db::Connection& connection() { return modGeneral::dbConnection(); }
    QLineEdit* box(int index) const {
        return info_->findChild<QLineEdit*>(QStringLiteral("Txt_%1").arg(index));
    }
    QStringList boxTexts() const;
    void clickSave() {
        QTest::mouseClick(info_->findChild<SmartNetXpButton*>(QStringLiteral("CmdQuery")),
                          Qt::LeftButton);
    }
    void open(qint64 id);

    SystemDirFixture dir_;
    std::unique_ptr<CommitCutter> cutter_;
    // Its reads show what the server really holds, never passing the cutter.
    db::Connection check_; // straight to the server
    frminfo* info_ = nullptr;
};

// The database is created through check_ first; then the program's shared connection string has
// its port=NNNN rewritten to the cutter's port, so every save from the screen passes through the
// relay.
void TestCommitOutcome::initTestCase() {
    QVERIFY2(HasTestServer(), kNeedsTestServer);
    qputenv("ORVANDEL_TEST_ENGINE", "server"); // about the server only
    platform::SetUpApplication();
    dir_.CreateDatabase(check_);
    const QString server = TestServer();
    cutter_ = std::make_unique<CommitCutter>(Keyword(server, QStringLiteral("host")),
                                             Keyword(server, QStringLiteral("port")).toInt());
    QVERIFY(cutter_->port() > 0);
    QString throughCutter = server;
    throughCutter.replace(QRegularExpression(QStringLiteral("port=\\d+")),
                          QStringLiteral("port=%1").arg(cutter_->port()));
    connection().Open(serverconf::ServerConnectionString(throughCutter), QString(), QString());
    info_ = &frminfo::instance();
}

void TestCommitOutcome::init() {
    platform::MsgBoxSeam::Intercept();
}

// Disarming here keeps a test that failed before its COMMIT from cutting the next test's save.
void TestCommitOutcome::cleanup() {
    info_->close();
    cutter_->Arm(CommitCutter::Cut::Never);
    platform::MsgBoxSeam::Release();
}

// All of the screen's boxes, used to check that the typing survives a lost commit.
QStringList TestCommitOutcome::boxTexts() const {
    QStringList texts;
    for (int index = 0; index < frminfo::kBoxes; ++index)
        texts << box(index)->text();
    return texts;
}

void TestCommitOutcome::open(qint64 id) {
    info_->shipId = id;
    info_->Show();
    QVERIFY(QTest::qWaitForWindowExposed(info_));
}

// The four rows cross an existing against a new record (id -1) with a commit the server made (cut
// after the answer) against one it never received.
void TestCommitOutcome::lostAfterCommitIsCheckedOnceTheServerAnswers_data() {
    QTest::addColumn<bool>("newRecord");
    QTest::addColumn<bool>("stored");
    QTest::newRow("change, stored") << false << true;
    QTest::newRow("change, not stored") << false << false;
    QTest::newRow("new record, stored") << true << true;
    QTest::newRow("new record, not stored") << true << false;
}

// The server is there, only the answer to COMMIT is lost: the check says at once what became of
// the save, and the screen goes on from there.
void TestCommitOutcome::lostAfterCommitIsCheckedOnceTheServerAnswers() {
    QFETCH(bool, newRecord);
    QFETCH(bool, stored);
    // The data tag makes each row's company name distinct.
    const QString name = QStringLiteral("断线公司 %1").arg(QLatin1String(QTest::currentDataTag()));
    const qint64 id =
        newRecord ? -1
                  : InsertCompany(check_, {{QStringLiteral("公司名称"), name}, {"tel", "111"}});
    const qint64 rowsBefore = RowCount(check_);
    open(id);
    box(0)->setText(name);
    box(14)->setText(QStringLiteral("222"));
    const QStringList typed = boxTexts();
    cutter_->Arm(stored ? CommitCutter::Cut::AfterTheServerAnswered
                        : CommitCutter::Cut::BeforeTheServerHasIt);
    clickSave();
    QVERIFY(cutter_->Made());

    QList<platform::MsgBoxSeam::Shown> shown = Taken();
    QCOMPARE(shown.size(), 1);
    // A save that reached the server is reported as information, a lost one as critical.
    QCOMPARE(shown[0].style, int(stored ? platform::vbInformation : platform::vbCritical));
    const QString server = connection().ServerName();
    QCOMPARE(shown[0].text,
             QStringLiteral("与数据库服务器 %1 的连接在保存的最后一步中断。重新连接后核对：%2")
                 .arg(server,
                      stored ? QStringLiteral("信息已经保存。") : QStringLiteral("信息未保存。")));
    QCOMPARE(boxTexts(), typed);
    // Only a new record that was stored adds a row.
    QCOMPARE(RowCount(check_), rowsBefore + (newRecord && stored ? 1 : 0));
    // When stored, the screen takes the stored row's id, so a new record's shipId moves from -1 to
    // the id the server gave it.
    if (stored) {
        QVERIFY(info_->shipId > 0);
        QCOMPARE(StoredValue(check_, info_->shipId, QStringLiteral("tel")).toString(),
                 QStringLiteral("222"));
        QCOMPARE(history::VersionsOf(check_, info_->shipId).first().Text(QStringLiteral("tel")),
                 QStringLiteral("222"));
    } else {
        QCOMPARE(info_->shipId, id);
        if (!newRecord)
            QCOMPARE(StoredValue(check_, id, QStringLiteral("tel")).toString(),
                     QStringLiteral("111"));
    }

    // The next save goes through as any: a stored row is the screen's own now, not another
    // desk's change.
    box(15)->setText(QStringLiteral("333"));
    // For a new record that was not stored, this save still adds it (增加成功); every other case is a
    // change, and in both new-record cases the table ends one row longer.
    clickSave();
    shown = Taken();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].text,
             newRecord && !stored ? QStringLiteral("增加成功") : QStringLiteral("修改成功"));
    QCOMPARE(StoredValue(check_, info_->shipId, QStringLiteral("fax")).toString(),
             QStringLiteral("333"));
    QCOMPARE(RowCount(check_), rowsBefore + (newRecord ? 1 : 0));
}

// A deferred constraint, which the server checks at COMMIT, refuses the save: a failure, not
// 修改成功.
void TestCommitOutcome::commitRefusedAtTheEndIsAFailure() {
    // The constraint trigger is deferred, so the UPDATE itself succeeds and the unique_violation
    // is raised only at COMMIT, and only for the tel '+30 999'.
    const qint64 id = InsertCompany(check_, {{QStringLiteral("公司名称"), "后到"}, {"tel", "1"}});
    check_.Execute(QStringLiteral(
        "CREATE OR REPLACE FUNCTION refuse_at_commit() RETURNS trigger LANGUAGE plpgsql AS $$ "
        "BEGIN IF NEW.tel = '+30 999' THEN RAISE EXCEPTION 'that number is taken' USING ERRCODE "
        "= 'unique_violation'; END IF; RETURN NULL; END $$"));
    check_.Execute(QStringLiteral("CREATE CONSTRAINT TRIGGER refuse_at_commit AFTER UPDATE ON "
                                  "Orvandel DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE "
                                  "FUNCTION refuse_at_commit()"));
    // The guard drops the trigger even when a QCOMPARE below returns early.
    const auto dropTrigger = qScopeGuard(
        [this] { check_.Execute(QStringLiteral("DROP TRIGGER refuse_at_commit ON Orvandel")); });
    open(id);
    box(14)->setText(QStringLiteral("+30 999"));
    clickSave();
    const QList<platform::MsgBoxSeam::Shown> shown = Taken();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].style, int(platform::vbCritical));
    QCOMPARE(shown[0].text,
             QStringLiteral("保存失败，信息未保存：数据库服务器 %1 不接受填写的内容。")
                 .arg(connection().ServerName()));
    QCOMPARE(StoredValue(check_, id, QStringLiteral("tel")).toString(), QStringLiteral("1"));
    // The refused save adds no version to the record's history.
    QCOMPARE(history::VersionsOf(check_, id).size(), 1);
}

// A transaction that failed on the server answers COMMIT with ROLLBACK: the commit throws, and
// nothing of it is stored.
void TestCommitOutcome::commitAnsweredWithRollbackIsAFailure() {
    const qint64 id = InsertCompany(check_, {{QStringLiteral("公司名称"), "回滚"}, {"tel", "1"}});
    db::PgEngine engine(TestServer(), 3000);
    engine.Begin(true);
    engine.Execute(QStringLiteral("UPDATE Orvandel SET tel = '2' WHERE id = %1").arg(id));
    // The division fails and puts the server's transaction into the aborted state, so the COMMIT
    // that follows is answered with ROLLBACK.
    QVERIFY_THROWS_EXCEPTION(db::Error, engine.Execute(QStringLiteral("SELECT 1/0")));
    QVERIFY_THROWS_EXCEPTION(db::Error, engine.Commit());
    // After the failed commit the engine no longer counts itself as inside a transaction.
    QVERIFY(!engine.InTransaction());
    QCOMPARE(StoredValue(check_, id, QStringLiteral("tel")).toString(), QStringLiteral("1"));
}

// QTEST_MAIN builds a QApplication, which the shown detail screen needs.
QTEST_MAIN(TestCommitOutcome)
#include "tst_commitoutcome.moc"
