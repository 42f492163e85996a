/*
 * Tests the data layer with Qt Test: opening by connection string, reading through Recordset and
 * raw row streams, writing under pessimistic locks, transactions, error kinds and schema upgrades.
 * Each test builds a fresh SystemDirFixture, creates or opens the database through a Connection,
 * fills it with helpers such as InsertCompany or AddNumberedCompanies, and checks the outcome with
 * StoredValue and RowCount, often from a second Connection on the same directory. Tests that
 * depend on the encrypted file skip themselves through FILE_ONLY when OnServer() is true, and the
 * server-only tests skip the other way. The helpers in the anonymous namespace write statement
 * text for either engine, so one test body runs against both.
 */
#include "data/CompanySearch.h"
#include "data/Connection.h"
#include "data/ConnectionString.h"
#include "data/DatabaseFile.h"
#include "data/DbError.h"
#include "data/Duplicates.h"
#include "data/Engine.h"
#include "data/Recordset.h"
#include "data/Schema.h"
#include "data/ServerConfig.h"
#include "data/ShipOwnerTable.h"
#include "data/Transaction.h"
#include "support/TestSupport.h"
#include "tools/DemoDirectory.h"

#include <QFile>
#include <QtTest>
#include <chrono>
#include <limits>
#include <thread>

using db::Connection;
using db::Recordset;

namespace {
using db::ErrorKind;

// This program's steps and two of a later program: a new column, then values in it.
const int kLatest = schema::LatestVersion();
// Returns the program's own steps plus two steps past kLatest. The first adds the note column and
// the second fills it, so a run that stops between them, or a rollback, shows up as a missing
// column or as unfilled values.
QList<schema::Step> LaterSteps() {
    return schema::DirectorySteps() +
           QList<schema::Step>{
               {kLatest + 1,
                [](Connection& connection) {
                    // Step kLatest + 1 changes the layout. Tests check for it through HasColumn to
                    // see whether an upgrade took effect or was undone.
                    connection.Execute(QStringLiteral("ALTER TABLE Orvandel ADD COLUMN note TEXT"));
                }},
               {kLatest + 2, [](Connection& connection) {
                    // Step kLatest + 2 touches every existing row. After the upgrade, the count of
                    // rows with note = 'checked' must equal the row count.
                    connection.Execute(QStringLiteral("UPDATE Orvandel SET note = 'checked'"));
                }}};
}

// Looks up the column case-insensitively among the engine's columns for the company table. It is
// false when the engine reports no column list, so a missing table reads as "no such column".
bool HasColumn(Connection& connection, const QString& column) {
    const auto columns = connection.engine().TableColumns(shipowner::kTable);
    return columns && columns->contains(column, Qt::CaseInsensitive);
}

// Asks the engine, not the Connection, whether a transaction is open. This lets tests catch a
// write lock or a read left behind by a Recordset that was closed or failed.
bool InTransaction(Connection& connection) {
    return connection.engine().InTransaction();
}

// What only the encrypted file has (its single write lock, its pages, its key) is tested on the
// file alone.
#define FILE_ONLY()                                                                                \
    if (OnServer())                                                                                \
    QSKIP("about the encrypted file only")

// Companies numbered 1 to `count` in their telephone field, added in one statement.
void AddNumberedCompanies(Connection& connection, int count) {
    // One statement for all rows: the server generates 1..count with generate_series, and the file
    // uses a recursive common table expression. For count = 300, tel holds "1" to "300" in the
    // order the rows were added.
    connection.Execute(
        OnServer() ? QStringLiteral("INSERT INTO orvandel (tel) SELECT g::text FROM "
                                    "generate_series(1, %1) g")
                         .arg(count)
                   : QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 "
                                    "from n where i < %1) insert into Orvandel (tel) select i "
                                    "from n")
                         .arg(count));
}

// A read of every company whose row at the position (from 1, in the order the companies were
// added) fails with an error of the engine's: far enough in that the server has handed out whole
// batches of rows before it.
QString ReadFailingAtRow(int row) {
    // On the server, row `row` divides by zero, because id - min(id) - (row - 1) is 0 there. For
    // row = 250 that is the row whose id is min + 249. On the file, the same row takes abs of the
    // smallest 64-bit integer, which SQLite refuses as an integer overflow. Rows before it read
    // normally, so the error comes partway through the read.
    return OnServer()
               ? QStringLiteral("SELECT id, 1 / (id - (SELECT min(id) FROM orvandel) - %1) AS r "
                                "FROM orvandel")
                     .arg(row - 1)
               : QStringLiteral("select id, abs(case when id = (select min(id) from Orvandel) + "
                                "%1 then -9223372036854775807 - 1 else 0 end) as r from Orvandel")
                     .arg(row - 1);
}

// Moves through the result set to its end; whether the move failed, and the rows it passed.
int ReadToTheEnd(Recordset& rs, bool* failed) {
    // Counts the rows actually passed. When the failure hits, the count stops at the last row that
    // read cleanly, and the caller checks that number against the failing position.
    int rows = 0;
    *failed = false;
    // Only db::Error is caught. Any other exception still ends the test as a failure rather than
    // being counted as the expected read error.
    try {
        for (; !rs.AtEnd(); rs.MoveNext())
            ++rows;
    } catch (const db::Error&) {
        *failed = true;
    }
    return rows;
}

// Builds the same driver-and-dbq form that the program's callers pass to Connection::Open, so the
// tests go through the connection-string parsing path.
QString ConnectionStringFor(const QString& path) {
    return QStringLiteral("Driver={microsoft access driver (*.mdb)};dbq=") + path;
}
} // namespace

// Each private slot is one Qt Test case. A slot named X_data fills a table whose rows QtTest
// feeds, one at a time, to the slot X through QFETCH.
class TestDataLayer : public QObject {
    Q_OBJECT
private slots:
    void connectionString();
    void openRefused_data();
    void openRefused();
    void openWaitsForAWriterThatHoldsTheFile();
    void failedOpenLeavesTheConnectionClosedForARetry();
    void aReaderNeverBlocksASave();
    void staleRowIsNeverOverwritten_data();
    void staleRowIsNeverOverwritten();
    void readingTurnsValuesIntoText();
    void likeMatchesAsOnTheFile_data();
    void likeMatchesAsOnTheFile();
    void likelyDuplicates_data();
    void likelyDuplicates();
    void likelyDuplicateGroups();
    void fieldTextByPosition_data();
    void fieldTextByPosition();
    void rowTextOfAnEngineWithoutItsOwn();
    void writeConversion_data();
    void writeConversion();
    void addNewReadsBackTheNewKey();
    void writeLockMakesAnotherWriterWaitThenFail();
    void heldLockRefusesTheSaveAndLosesNothing();
    void multiStatementTextIsRefused_data();
    void multiStatementTextIsRefused();
    void staticResultSetIsASnapshot();
    void readLeftBeforeItsEndLeavesNothingOpen();
    void aFailedReadIsNotReadAgain_data();
    void aFailedReadIsNotReadAgain();
    void aReadersFailureStaysWithTheReader_data();
    void aReadersFailureStaysWithTheReader();
    void readOnlyListTakesNoWrite();
    void totalsAreExactOrNameTheColumnThatOverflows_data();
    void totalsAreExactOrNameTheColumnThatOverflows();
    void unstoredRowRollsBack();
    void failedUpdateRollsBackAtOnce();
    void transactionEndsAsAsked_data();
    void transactionEndsAsAsked();
    void immediateTransactionTakesTheWriteLockAtOnce();
    void failedDemoFillAddsNothingAndReportsItsOwnError();
    void errorsSayWhatKindTheyAre_data();
    void errorsSayWhatKindTheyAre();
    void serverFilterNeverBecomesStatementText();
    void olderDirectoryIsBroughtUpToDate();
    void failedUpgradeChangesNothing_data();
    void failedUpgradeChangesNothing();
    void newerDirectoryIsRefused();
    void directoryOfTheFirstLayoutOpensWithAllItsRows();
    void readingAccountMayOnlyLook();
};

// The keys driver and DBQ are looked up in a different case than they were written, which shows
// that key lookup ignores case.
void TestDataLayer::connectionString() {
    // The text covers braces that protect semicolons, a doubled closing brace inside braces,
    // spaces around a key, a trailing space after a braced value, and a key with an empty value.
    const auto parsed = db::ConnectionString::Parse(
        QStringLiteral("DRIVER={microsoft access driver (*.mdb)};Dbq=/a b/c;x = {p;q}}r} ;empty="));
    QCOMPARE(parsed.Value(QStringLiteral("driver")),
             QStringLiteral("microsoft access driver (*.mdb)"));
    QCOMPARE(parsed.Value(QStringLiteral("DBQ")), QStringLiteral("/a b/c"));
    // "{p;q}}r}" parses to p;q}r: the braces protect the semicolon, "}}" stands for one literal
    // brace, and the final "}" closes the value. The space after it is dropped, and "x " is found
    // as x.
    QCOMPARE(parsed.Value(QStringLiteral("x")), QStringLiteral("p;q}r"));
    // A key written as "empty=" exists even though its value is empty. Has and Value are therefore
    // separate questions.
    QVERIFY(parsed.Has(QStringLiteral("empty")));
    QVERIFY(!parsed.Has(QStringLiteral("uid")));
}

// Each row names a way the directory can be unfit, and the ErrorKind it must fail with. The
// directory row gives -1, so any kind is accepted there as long as the open fails with a message.
void TestDataLayer::openRefused_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("code");
    QTest::newRow("missing file") << "missing" << int(ErrorKind::CannotOpen);
    QTest::newRow("wrong password") << "wrong password" << int(ErrorKind::NotADirectory);
    QTest::newRow("unencrypted database") << "plain" << int(ErrorKind::NotADirectory);
    QTest::newRow("file that is no database") << "text" << int(ErrorKind::NotADirectory);
    QTest::newRow("directory in its place") << "directory" << -1;
    QTest::newRow("other driver") << "driver" << int(ErrorKind::Misuse);
    QTest::newRow("no dbq") << "no dbq" << int(ErrorKind::Misuse);
}

// Every case builds a different bad target at the same path, or a bad connection string, and then
// goes through the one Open call below.
void TestDataLayer::openRefused() {
    FILE_ONLY();
    QFETCH(QString, kind);
    QFETCH(int, code);
    SystemDirFixture dir;
    const QString path = dir.databasePath();
    QString connectionString = ConnectionStringFor(path);
    // The "wrong password" case creates a real database at the path under a different password, so
    // the file exists and is well formed but cannot be read with dbfile::kPassword.
    if (kind == QLatin1String("wrong password")) {
        Connection creator;
        creator.OpenFile(path, QStringLiteral("another"), db::FileMode::Create);
        creator.Execute(shipowner::CreateTableStatement());
    } else if (kind == QLatin1String("plain")) {
        Connection creator;
        creator.OpenFile(path, QString(), db::FileMode::Create);
        creator.Execute(shipowner::CreateTableStatement());
    } else if (kind == QLatin1String("text")) {
        // The "text" case writes 4096 bytes of 'x' so the path holds a file of some size that is
        // not a database at all.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    } else if (kind == QLatin1String("directory")) {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == QLatin1String("driver")) {
        // The "driver" case makes a valid directory, then names a different driver in the string.
        // The refusal must come from the driver name alone, not from the file.
        Connection creator;
        dir.CreateDatabase(creator);
        connectionString = QStringLiteral("Driver={SQL Server};dbq=") + path;
    } else if (kind == QLatin1String("no dbq")) {
        connectionString = QStringLiteral("Driver={Microsoft Access Driver (*.mdb)}");
    }
    Connection connection;
    try {
        // Open gets the library's own password, so only the wrong-password case differs from a
        // normal open in its key.
        connection.Open(connectionString, QString(), dbfile::kPassword);
        QFAIL("the open succeeded");
    } catch (const db::Error& error) {
        if (code >= 0)
            QCOMPARE(int(error.kind()), code);
        QVERIFY(!error.message().isEmpty());
    }
    // Every refused open must leave the Connection closed, whatever the failure.
    QVERIFY(!connection.IsOpen());
    // A missing file must stay missing. Open only opens and never creates, unlike OpenFile with
    // db::FileMode::Create.
    if (kind == QLatin1String("missing"))
        QVERIFY2(!QFile::exists(path), "opening must not create the file");
}

// A writer holds the whole file, and a new Connection with a long busy timeout must wait out that
// hold rather than fail.
void TestDataLayer::openWaitsForAWriterThatHoldsTheFile() {
    FILE_ONLY();
    SystemDirFixture dir;
    Connection holder;
    dir.CreateDatabase(holder);
    // Another program in the middle of a save, holding the file against readers too.
    holder.Execute(QStringLiteral("PRAGMA journal_mode=DELETE"));
    // In the rollback-journal mode set just before, an exclusive transaction shuts out readers as
    // well. The open then has nothing to read until the COMMIT.
    holder.Execute(QStringLiteral("BEGIN EXCLUSIVE"));
    // The release runs on a second thread after 300 ms. This is short enough for the test and long
    // enough that the open has to wait.
    std::thread release([&holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        holder.Execute(QStringLiteral("COMMIT"));
    });
    Connection connection;
    // 60 seconds is far longer than the 300 ms hold, so only an open that does not wait at all can
    // fail here.
    connection.SetBusyTimeout(60000);
    QString failure;
    try {
        connection.Open(ConnectionStringFor(dir.databasePath()), QString(), dbfile::kPassword);
    } catch (const db::Error& error) {
        failure = error.message();
    }
    // The thread is joined before any check, so it never runs on after the test has returned and
    // holder has been destroyed.
    release.join();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY(connection.IsOpen());
    QCOMPARE(RowCount(connection), 0);
}

// An open that fails as Busy must leave the same Connection object usable for a second Open once
// the lock clears.
void TestDataLayer::failedOpenLeavesTheConnectionClosedForARetry() {
    FILE_ONLY();
    SystemDirFixture dir;
    Connection reader;
    dir.CreateDatabase(reader);
    // A file still in the rollback-journal mode, read by another program: it cannot take the
    // write-ahead log until the reader is done.
    reader.Execute(QStringLiteral("PRAGMA journal_mode=DELETE"));
    reader.Execute(QStringLiteral("BEGIN"));
    // RowCount inside BEGIN makes the read transaction actually take its shared lock. A BEGIN with
    // no read takes none.
    RowCount(reader);
    Connection connection;
    // 100 ms is the whole wait, so the open fails while the reader still holds its lock.
    connection.SetBusyTimeout(100);
    const QString connectionString = ConnectionStringFor(dir.databasePath());
    try {
        connection.Open(connectionString, QString(), dbfile::kPassword);
        QFAIL("the open went through a reader's lock");
    } catch (const db::Error& error) {
        QVERIFY2(error.kind() == ErrorKind::Busy, qPrintable(error.message()));
    }
    QVERIFY(!connection.IsOpen());
    // Ending the reader's transaction removes the obstacle, and the retry on the same object must
    // succeed.
    reader.Execute(QStringLiteral("COMMIT"));
    connection.Open(connectionString, QString(), dbfile::kPassword);
    QVERIFY(connection.IsOpen());
}

// A long-running read on one connection must not stop another connection from saving.
void TestDataLayer::aReaderNeverBlocksASave() {
    FILE_ONLY();
    SystemDirFixture dir;
    Connection reader;
    dir.CreateDatabase(reader);
    const qint64 id = InsertCompany(reader, {{QStringLiteral("tel"), QStringLiteral("1")}});
    InsertCompany(reader, {{QStringLiteral("tel"), QStringLiteral("other")}});
    // Another program in the middle of reading: a fill paused under a message box, or a shell
    // with a read transaction open.
    Recordset fill;
    // The fill is a static read-only set left open on the reader's connection, as a fill would be
    // while a message box is up.
    fill.Open(shipowner::ListQuery(QString(), QString()), reader, db::adOpenStatic,
              db::adLockReadOnly);
    reader.Execute(QStringLiteral("BEGIN"));
    RowCount(reader);

    Connection saver;
    // With only 200 ms to wait, the save succeeds only if the reader holds no lock that blocks
    // writers.
    saver.SetBusyTimeout(200);
    saver.OpenFile(dir.databasePath(), dbfile::kPassword);
    Recordset rs;
    rs.Open(shipowner::RecordQuery(id), saver, db::adOpenKeyset, db::adLockPessimistic);
    rs.SetField(QStringLiteral("tel"), QStringLiteral("2"));
    rs.Update();
    rs.Close();
    // The saver sees its own saved value, "2".
    QCOMPARE(StoredValue(saver, id, QStringLiteral("tel")).toString(), QStringLiteral("2"));
    // The reader goes on with what it saw when it began.
    QCOMPARE(StoredValue(reader, id, QStringLiteral("tel")).toString(), QStringLiteral("1"));
    reader.Execute(QStringLiteral("COMMIT"));
    // Once the reader commits, its next read sees the saved value.
    QCOMPARE(StoredValue(reader, id, QStringLiteral("tel")).toString(), QStringLiteral("2"));
}

// The first two rows hold the same action, "save". The test tells them apart by whether the data
// tag begins with "first", which decides which connection writes first.
void TestDataLayer::staleRowIsNeverOverwritten_data() {
    QTest::addColumn<QString>("between"); // what the first connection does after both have read
    QTest::newRow("first saves, second saves") << "save";
    QTest::newRow("second saves, first saves") << "save";
    QTest::newRow("first deletes, second saves") << "delete";
}

// Both connections read the row under pessimistic locking, then one changes or deletes it. The
// other's later write must be refused with RowChangedError rather than overwrite the newer row.
void TestDataLayer::staleRowIsNeverOverwritten() {
    QFETCH(QString, between);
    SystemDirFixture dir;
    Connection first;
    dir.CreateDatabase(first);
    Connection second;
    dir.OpenAnother(second);
    const qint64 id = InsertCompany(first, {{QStringLiteral("tel"), QStringLiteral("1")},
                                            {QStringLiteral("fax"), QStringLiteral("1")}});
    // Both read the row; one of them writes first, whichever it is.
    const bool firstWrites = QString::fromLatin1(QTest::currentDataTag()).startsWith("first");
    Connection& early = firstWrites ? first : second;
    Connection& late = firstWrites ? second : first;
    Recordset earlyRs;
    earlyRs.Open(shipowner::RecordQuery(id), early, db::adOpenKeyset, db::adLockPessimistic);
    Recordset lateRs;
    lateRs.Open(shipowner::RecordQuery(id), late, db::adOpenKeyset, db::adLockPessimistic);
    if (between == QLatin1String("delete")) {
        // The early set is closed before the delete, so its own lock does not stand in the way of
        // the delete on the same connection.
        earlyRs.Close();
        early.Delete(shipowner::RecordQuery(id));
    } else {
        earlyRs.SetField(QStringLiteral("tel"), QStringLiteral("2"));
        earlyRs.Update();
    }
    try {
        // The refusal comes at SetField, before Update. The late set checks that its row still
        // matches what it read when it starts to write.
        lateRs.SetField(QStringLiteral("fax"), QStringLiteral("3"));
        QFAIL("the stale row was written");
    } catch (const db::RowChangedError& error) {
        // deleted() tells apart a row that is gone from one that another connection has changed.
        QCOMPARE(error.deleted(), between == QLatin1String("delete"));
    }
    lateRs.Close();
    if (between == QLatin1String("delete")) {
        QCOMPARE(RowCount(late), 0);
        return;
    }
    QCOMPARE(StoredValue(late, id, QStringLiteral("tel")).toString(), QStringLiteral("2"));
    // fax is still "1": the late write was refused outright and left nothing behind, while the
    // early save of tel stays.
    QCOMPARE(StoredValue(late, id, QStringLiteral("fax")).toString(), QStringLiteral("1"));
    // Read again, the row takes the change.
    lateRs.Open(shipowner::RecordQuery(id), late, db::adOpenKeyset, db::adLockPessimistic);
    lateRs.SetField(QStringLiteral("fax"), QStringLiteral("3"));
    lateRs.Update();
    QCOMPARE(StoredValue(early, id, QStringLiteral("fax")).toString(), QStringLiteral("3"));
    QCOMPARE(StoredValue(early, id, QStringLiteral("tel")).toString(), QStringLiteral("2"));
}

// ListQuery returns companies newest first. Each expected list is in reverse insertion order among
// the companies that match.
void TestDataLayer::likeMatchesAsOnTheFile_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("found"); // newest first
    QTest::newRow("ASCII case ignored")
        << "blue" << QStringList{"BLUE sky", "blue ocean", "Blue Lines"};
    // "ä" finds only "ärger GmbH" and not "Ärger AG": case is ignored for ASCII letters only.
    QTest::newRow("other letters keep their case") << "ä" << QStringList{"ärger GmbH"};
    // The C++ literal is a backslash followed by b. It matches "A\B Co" as plain text with case
    // ignored, so the backslash escapes nothing.
    QTest::newRow("backslash is no escape") << "\\b" << QStringList{"A\\B Co"};
    // "0%L" matches "1000 Lines" (the 0 then anything then L) as well as "100% Lines". The percent
    // sign is a wildcard here, not a literal.
    QTest::newRow("percent is a wildcard") << "0%L" << QStringList{"1000 Lines", "100% Lines"};
    // "_" matches any one character, so "axb" and "A\B Co" match along with "a_b"; the last
    // matches through ASCII case.
    QTest::newRow("underscore is a wildcard") << "a_b" << QStringList{"axb", "a_b", "A\\B Co"};
    QTest::newRow("apostrophe") << "O'B" << QStringList{"O'Brien"};
}

void TestDataLayer::likeMatchesAsOnTheFile() {
    QFETCH(QString, filter);
    QFETCH(QStringList, found);
    SystemDirFixture dir;
    Connection connection;
    dir.CreateDatabase(connection);
    // The insertion order fixes the expected "newest first" order in the table above. For example,
    // "axb" was added last, so it heads the underscore row.
    for (const char* name : {"Blue Lines", "blue ocean", "BLUE sky", "Ärger AG", "ärger GmbH",
                             "A\\B Co", "100% Lines", "1000 Lines", "a_b", "axb", "O'Brien"})
        InsertCompany(connection, {{QStringLiteral("公司名称"), QString::fromUtf8(name)}});
    Recordset rs;
    rs.Open(shipowner::ListQuery(filter, QString()), connection, db::adOpenStatic,
            db::adLockReadOnly);
    QStringList names;
    for (; !rs.AtEnd(); rs.MoveNext())
        names << rs.Field(QStringLiteral("公司名称")).toString();
    QCOMPARE(names, found);
}

// Each row stores one company between two others and asks whether a name and country typed in
// would count as that company again.
void TestDataLayer::likelyDuplicates_data() {
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("country");
    QTest::addColumn<bool>("duplicate");
    const QVariantMap cosco = {{"公司名称", "中远海运"}, {"国家", "中国"}};
    QTest::newRow("same texts") << cosco << "中远海运"
                                << "中国" << true;
    // Spaces at the ends and runs of spaces inside are ignored, for the name and the country
    // alike.
    QTest::newRow("spaces around and inside") << cosco << "  中远  海运 "
                                              << " 中国" << true;
    // U+3000 ideographic spaces count as spaces, both inside the name and at the end of the
    // country.
    QTest::newRow("ideographic spaces") << cosco << "\u3000中远\u3000\u3000海运"
                                        << "中国\u3000" << true;
    QTest::newRow("Latin case") << QVariantMap{{"公司名称", "Blue Star Line"}, {"国家", "Greece"}}
                                << "BLUE STAR line"
                                << "greece" << true;
    QTest::newRow("full-width letters")
        << QVariantMap{{"公司名称", "ＣＯＳＣＯ　Ｓｈｉｐｐｉｎｇ"}, {"国家", "ＣＨＩＮＡ"}}
        << "COSCO Shipping"
        << "China" << true;
    // A country missing from the stored row and an empty country typed in agree with each other.
    QTest::newRow("no country stored, none typed")
        << QVariantMap{{"公司名称", "中远海运"}} << "中远海运" << QString() << true;
    QTest::newRow("another country") << cosco << "中远海运"
                                     << "新加坡" << false;
    // A longer name that merely contains the stored one is not a duplicate. Names are compared
    // whole, not matched as substrings.
    QTest::newRow("another name") << cosco << "中远海运集团"
                                  << "中国" << false;
    // Names that are empty, or empty after the spaces are taken out, never count as duplicates,
    // even with the same country.
    QTest::newRow("empty names") << QVariantMap{{"公司名称", ""}, {"国家", "中国"}} << ""
                                 << "中国" << false;
    QTest::newRow("name of spaces") << QVariantMap{{"公司名称", " "}, {"国家", "中国"}} << "\u3000 "
                                    << "中国" << false;
}

// The two companies around the stored row check that LikelyDuplicatesOf returns only the one that
// matches, never its neighbours.
void TestDataLayer::likelyDuplicates() {
    QFETCH(QVariantMap, stored);
    QFETCH(QString, name);
    QFETCH(QString, country);
    QFETCH(bool, duplicate);
    SystemDirFixture dir;
    Connection connection;
    dir.CreateDatabase(connection);
    InsertCompany(connection, {{"公司名称", "其他公司"}, {"国家", "中国"}});
    const qint64 id = InsertCompany(connection, stored);
    InsertCompany(connection, {{"公司名称", "又一家公司"}});
    QList<qint64> found;
    for (const shipowner::NamedCompany& company :
         shipowner::LikelyDuplicatesOf(connection, name, country))
        found << company.id;
    // When a duplicate exists, exactly the stored row's id is found, once.
    QCOMPARE(found, duplicate ? QList<qint64>{id} : QList<qint64>{});
}

// LikelyDuplicateGroups gathers the companies that match one another by name and country into
// groups.
void TestDataLayer::likelyDuplicateGroups() {
    SystemDirFixture dir;
    Connection connection;
    dir.CreateDatabase(connection);
    QList<qint64> ids;
    // Eight companies: COSCO in three spellings in 中国 (indexes 0, 2, 7), Blue Star twice in 希腊 (1,
    // 3), COSCO in 新加坡 alone (4), and two empty names (5, 6).
    for (const auto& [name, country] : QList<std::pair<QString, QString>>{{"COSCO", "中国"},
                                                                          {"Blue Star", "希腊"},
                                                                          {"ＣＯＳＣＯ", "中国"},
                                                                          {"blue  star", "希腊"},
                                                                          {"COSCO", "新加坡"},
                                                                          {"", "中国"},
                                                                          {"", "中国"},
                                                                          {"cosco", "中国"}})
        ids << InsertCompany(connection, {{"公司名称", name}, {"国家", country}});
    QList<QStringList> groups;
    for (const QList<shipowner::NamedCompany>& group :
         shipowner::LikelyDuplicateGroups(connection)) {
        QStringList members;
        for (const shipowner::NamedCompany& company : group)
            members
                << QStringLiteral("%1 %2 %3").arg(company.id).arg(company.name, company.country);
        groups << members;
    }
    const auto member = [&ids](int index, const char* name, const char* country) {
        return QStringLiteral("%1 %2 %3")
            .arg(ids[index])
            .arg(QString::fromUtf8(name), QString::fromUtf8(country));
    };
    // Only groups of two or more appear: the 新加坡 COSCO has no match, and empty names are never
    // grouped. Members are listed in the order they were added, and the group holding the earliest
    // company comes first.
    QCOMPARE(groups, (QList<QStringList>{
                         {member(0, "COSCO", "中国"), member(2, "ＣＯＳＣＯ", "中国"),
                          member(7, "cosco", "中国")},
                         {member(1, "Blue Star", "希腊"), member(3, "blue  star", "希腊")}}));
}

// ValueText turns a stored value into the text the program shows. It is checked on text, on a
// number, on NULL and on the key, and Field is checked past the end of the set.
void TestDataLayer::readingTurnsValuesIntoText() {
    SystemDirFixture dir;
    Connection connection;
    dir.CreateDatabase(connection);
    const qint64 id =
        InsertCompany(connection, {{QStringLiteral("公司名称"), QStringLiteral("  远洋航运 ")},
                                   {QStringLiteral("adrress"), QStringLiteral("\t港口路1号")},
                                   {QStringLiteral("Tank_No"), qint64(25)}});
    // A second company with the fixed key 40000 shows that RecordQuery finds a row by an id far
    // from the generated ones.
    InsertCompany(connection, {{QStringLiteral("id"), qint64(40000)},
                               {QStringLiteral("公司名称"), QStringLiteral("大号")}});

    Recordset rs;
    rs.Open(shipowner::RecordQuery(id), connection);
    QVERIFY(!rs.AtEnd());
    // Leading and trailing ordinary spaces are trimmed from "  远洋航运 ".
    QCOMPARE(shipowner::ValueText(rs.Field(QStringLiteral("公司名称"))),
             QStringLiteral("远洋航运"));
    // A leading tab is kept, so trimming takes out spaces only, not all whitespace.
    QCOMPARE(shipowner::ValueText(rs.Field(QStringLiteral("adrress"))),
             QStringLiteral("\t港口路1号"));
    QCOMPARE(shipowner::ValueText(rs.Field(QStringLiteral("Tank_No"))), QStringLiteral("25"));
    // fax was never set, so Field gives a null QVariant and ValueText turns that into a null
    // QString.
    QVERIFY(rs.Field(QStringLiteral("fax")).isNull());
    QCOMPARE(shipowner::ValueText(rs.Field(QStringLiteral("fax"))), QString());
    // The column is found by "ID" although it was inserted as "id", and the integer key comes back
    // as its decimal text.
    QCOMPARE(shipowner::ValueText(rs.Field(QStringLiteral("ID"))), QString::number(id));
    rs.MoveNext();
    QVERIFY(rs.AtEnd());
    // Reading a field when no row is current throws rather than returning an empty value.
    QVERIFY_THROWS_EXCEPTION(db::Error, rs.Field(QStringLiteral("tel")));
    rs.Close();

    rs.Open(shipowner::RecordQuery(40000), connection, db::adOpenStatic, db::adLockReadOnly);
    QCOMPARE(rs.Field(QStringLiteral("公司名称")).toString(), QStringLiteral("大号"));
    rs.Close();

    // No company has id -1, so the set opens already at its end.
    rs.Open(shipowner::RecordQuery(-1), connection);
    QVERIFY(rs.AtEnd());
}

// The same checks run while the engine steps its statement, after a write has turned the open read
// into a snapshot, and on an updatable set.
void TestDataLayer::fieldTextByPosition_data() {
    QTest::addColumn<QString>("mode");
    QTest::newRow("stepping the statement") << "live";
    QTest::newRow("snapshot taken by a write") << "snapshot";
    QTest::newRow("updatable set") << "updatable";
}

void TestDataLayer::fieldTextByPosition() {
    QFETCH(QString, mode);
    SystemDirFixture dir;
    Connection connection;
    dir.CreateDatabase(connection);
    // The name starts with a space and ends with U+3000, and the address starts with a character
    // outside the Basic Multilingual Plane, which takes four bytes in UTF-8.
    const QString name = QStringLiteral(" 远洋\u3000");
    const QString address = QStringLiteral("\U00020000路");
    InsertCompany(connection, {{QStringLiteral("id"), qint64(40000)},
                               {QStringLiteral("公司名称"), name},
                               {QStringLiteral("adrress"), address},
                               {QStringLiteral("Tank_No"), qint64(25)}});
    // The update runs before the second company is added, so row 40000 has an empty fax and row 7
    // has a NULL one.
    connection.Execute(QStringLiteral("update Orvandel set fax=''"));
    InsertCompany(connection, {{QStringLiteral("id"), qint64(7)},
                               {QStringLiteral("公司名称"), QStringLiteral("second")}});

    Recordset rs;
    // Ordered by id descending, row 40000 comes first and row 7 second. The column positions 0 to
    // 5 are those in the select list.
    rs.Open(QStringLiteral("select id, 公司名称, tel, fax, adrress, Tank_No from Orvandel "
                           "order by id desc"),
            connection, db::adOpenStatic,
            mode == QLatin1String("updatable") ? db::adLockPessimistic : db::adLockReadOnly);
    // A write on the same connection while the set is open makes the set read the rest of its rows
    // first. Row 7 is therefore still seen after the delete.
    if (mode == QLatin1String("snapshot"))
        connection.Execute(QStringLiteral("delete from Orvandel where id=7"));
    // FieldIndex ignores case and counts from 0: adrress is the fifth column selected.
    QCOMPARE(rs.FieldIndex(QStringLiteral("ADRRESS")), 4);
    QVERIFY_THROWS_EXCEPTION(db::Error, rs.FieldIndex(QStringLiteral("nothing")));

    // Every view of the row stays valid while the row is current.
    QList<QByteArrayView> fields;
    // All six views are taken before any is checked. Each must stay valid until the row changes,
    // not just until the next FieldText call.
    for (int column = 0; column < 6; ++column)
        fields << rs.FieldText(column);
    QCOMPARE(fields[0].toByteArray(), QByteArray("40000"));
    QCOMPARE(fields[1].toByteArray(), name.toUtf8()); // as stored: trimming is the caller's
    // tel was never set, so its view is null. fax was set to '' and gives a non-null empty view,
    // which keeps NULL and empty text apart.
    QVERIFY(fields[2].isNull());
    QVERIFY(!fields[3].isNull() && fields[3].isEmpty());
    QCOMPARE(fields[4].toByteArray(), address.toUtf8());
    QCOMPARE(fields[5].toByteArray(), QByteArray("25"));
    // Positions outside 0 to 5 throw, on either side.
    QVERIFY_THROWS_EXCEPTION(db::Error, rs.FieldText(6));
    QVERIFY_THROWS_EXCEPTION(db::Error, rs.FieldText(-1));

    rs.MoveNext();
    QCOMPARE(rs.FieldText(1).toByteArray(), QByteArray("second"));
    // Row 7 has no address, so position 4 is now null.
    QVERIFY(rs.FieldText(4).isNull());
    rs.MoveNext();
    QVERIFY(rs.AtEnd());
    QVERIFY_THROWS_EXCEPTION(db::Error, rs.FieldText(0));
}

// The base RowStream::Text derives a column's text from Value when the engine gives no text of its
// own.
void TestDataLayer::rowTextOfAnEngineWithoutItsOwn() {
    // An engine's row stream that gives values only: its text is their UTF-8 form.
    class ValueStream : public db::RowStream {
    public:
        int ColumnCount() const override { return values.size(); }
        QString ColumnName(int) const override { return QString(); }
        bool IsIntegerColumn(int) const override { return false; }
        // Next never advances, and Text is still asked for every column. The values list stands in
        // as the current row.
        bool Next() override { return false; }
        QVariant Value(int column) const override { return values[column]; }
        // One value of each kind Text has to handle: NULL, empty text, a negative integer, and
        // text outside the Basic Multilingual Plane with a leading space.
        QVariantList values = {QVariant(), QStringLiteral(""), qint64(-40000),
                               QStringLiteral(" 希腊\U00020000")};
    } stream;
    QList<QByteArrayView> texts;
    for (int column = 0; column < stream.ColumnCount(); ++column)
        texts << stream.Text(column);
    QVERIFY(texts[0].isNull());
    QVERIFY(!texts[1].isNull() && texts[1].isEmpty());
    // An integer becomes its decimal digits with the sign.
    QCOMPARE(texts[2].toByteArray(), QByteArray("-40000"));
    // Text is the UTF-8 form of the value as it is, with the leading space kept.
    QCOMPARE(texts[3].toByteArray(), QStringLiteral(" 希腊\U00020000").toUtf8());
}

// Each row writes text into one column. The expected value is the one stored, an invalid QVariant
// meaning NULL, or the marker text "refused" meaning SetField must throw ConversionError.
void TestDataLayer::writeConversion_data() {
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariant>("stored"); // invalid: refused
    // Empty text written to a number column stores NULL, not 0.
    QTest::newRow("empty into a number column is null") << "Tank_No"
                                                        << "" << QVariant();
    QTest::newRow("digits") << "Tank_No"
                            << "25" << QVariant(qint64(25));
    QTest::newRow("signed") << "Bulk_Dwt"
                            << "-7" << QVariant(qint64(-7));
    // 5000000000 needs more than 32 bits, so number columns take the full 64-bit range.
    QTest::newRow("64-bit number") << "Cont_TEU"
                                   << "5000000000" << QVariant(qint64(5000000000LL));
    QTest::newRow("letters refused") << "Gas_No"
                                     << "abc" << QVariant(QStringLiteral("refused"));
    QTest::newRow("fraction refused") << "Chem_Dwt"
                                      << "2.5" << QVariant(QStringLiteral("refused"));
    // A blank between digits is refused rather than parsed up to the blank.
    QTest::newRow("inner blank refused") << "Other_No"
                                         << "1 2" << QVariant(QStringLiteral("refused"));
    // Twenty nines exceed the largest 64-bit integer, about 9.22e18, and are refused instead of
    // being wrapped or clamped.
    QTest::newRow("too large refused")
        << "Other_Dwt"
        << "99999999999999999999" << QVariant(QStringLiteral("refused"));
    QTest::newRow("text column takes text as it is") << "tel"
                                                     << "abc" << QVariant(QStringLiteral("abc"));
    // A text column stores empty text as empty, unlike a number column, which stores NULL.
    QTest::newRow("text column keeps the empty text") << "fax"
                                                      << "" << QVariant(QStringLiteral(""));
}

void TestDataLayer::writeConversion() {
    QFETCH(QString, column);
    QFETCH(QString, text);
    QFETCH(QVariant, stored);
    // "refused" is compared as text. No row stores that word as a real value, so it can only mean
    // the refusal case.
    const bool refused = stored.toString() == QLatin1String("refused");
    SystemDirFixture dir;
    Connection connection;
    dir.CreateDatabase(connection);
    // The row starts with 9 in the column under test, so a refused write can be seen to have left
    // the old value alone.
    const qint64 id = InsertCompany(connection, {{column, QVariant(qint64(9))}});

    Recordset rs;
    rs.Open(shipowner::RecordQuery(id), connection, db::adOpenKeyset, db::adLockPessimistic);
    if (refused) {
        try {
            rs.SetField(column, text);
            QFAIL("the value was taken");
        } catch (const db::ConversionError& error) {
            // The error names the column both in column() and in its message, so a form can point
            // at the field that was refused.
            QCOMPARE(error.column(), column);
            QVERIFY(error.message().contains(column));
        }
        rs.Close();
        // After the refusal and Close, the stored value is still 9.
        QCOMPARE(StoredValue(connection, id, column), QVariant(qint64(9)));
        return;
    }
    rs.SetField(column, text);
    rs.Update();
    rs.Close();
    const QVariant value = StoredValue(connection, id, column);
    // NULL and non-NULL are compared first, because an invalid QVariant and a stored NULL are told
    // apart only through isNull.
    QCOMPARE(value.isNull(), stored.isNull());
    if (!stored.isNull())
        QCOMPARE(value, stored);
}

// After AddNew and Update, the set holds the new row, with the key the engine gave and with its
// values as stored.
void TestDataLayer::addNewReadsBackTheNewKey() {
    SystemDirFixture dir;
    Connection connection;
    dir.CreateDatabase(connection);
    const qint64 first =
        InsertCompany(connection, {{QStringLiteral("公司名称"), QStringLiteral("甲")}});
    const qint64 last =
        InsertCompany(connection, {{QStringLiteral("公司名称"), QStringLiteral("乙")}});
    // Deleting the company with the highest id leaves that key free. The new row must still get a
    // larger one.
    connection.Delete(shipowner::RecordQuery(last));

    Recordset rs;
    // RecordQuery(-1) opens an empty updatable set, the usual way to add a company.
    rs.Open(shipowner::RecordQuery(-1), connection, db::adOpenKeyset, db::adLockPessimistic);
    QVERIFY(rs.AtEnd());
    rs.AddNew();
    rs.SetField(QStringLiteral("公司名称"), QStringLiteral("丙"));
    rs.SetField(QStringLiteral("Tank_No"), QStringLiteral("3"));
    rs.Update();
    const qint64 id = rs.Field(QStringLiteral("id")).toLongLong();
    QVERIFY2(id > last, "a deleted key is never given again");
    // Tank_No was set as the text "3" and reads back as an integer, so Field shows the stored,
    // converted value rather than the text typed in.
    QCOMPARE(rs.Field(QStringLiteral("Tank_No")), QVariant(qint64(3)));
    rs.Close();
    QCOMPARE(StoredValue(connection, id, QStringLiteral("公司名称")).toString(),
             QStringLiteral("丙"));
    // Two companies: the first one kept, and the new one in place of the deleted last.
    QCOMPARE(RowCount(connection), 2);
    QVERIFY(first < id);
}

// Holding a pessimistic lock makes a second connection wait its busy timeout and then fail as
// Busy. Once the lock goes, that second connection can write.
void TestDataLayer::writeLockMakesAnotherWriterWaitThenFail() {
    SystemDirFixture dir;
    Connection owner;
    dir.CreateDatabase(owner);
    const qint64 id = InsertCompany(owner, {{QStringLiteral("tel"), QStringLiteral("1")}});
    Connection other;
    dir.OpenAnother(other);
    // The other connection waits 300 ms. The elapsed check below allows 250 ms for timer
    // granularity.
    other.SetBusyTimeout(300);

    Recordset rs;
    rs.Open(shipowner::RecordQuery(id), owner, db::adOpenKeyset, db::adLockPessimistic);
    // From SetField on, the owner's write transaction holds the lock until Update or Close.
    rs.SetField(QStringLiteral("tel"), QStringLiteral("2")); // the lock is taken here
    QElapsedTimer waited;
    waited.start();
    try {
        other.Execute(QStringLiteral("update Orvandel set tel='3' where id=") +
                      QString::number(id));
        QFAIL("the second writer was let in");
    } catch (const db::Error& error) {
        QVERIFY2(error.kind() == ErrorKind::Busy, qPrintable(error.message()));
    }
    // Failing at once would pass the Busy check above, so the time is checked too, to show the
    // wait happened.
    QVERIFY2(waited.elapsed() >= 250, "the second writer did not wait for the lock");
    rs.Update();
    rs.Close();
    // The owner's save went in, and the other connection, refused earlier, sees it.
    QCOMPARE(StoredValue(other, id, QStringLiteral("tel")).toString(), QStringLiteral("2"));
    // The same statement that was refused now goes through because the owner's lock is gone.
    other.Execute(QStringLiteral("update Orvandel set tel='3' where id=") + QString::number(id));
    QCOMPARE(StoredValue(owner, id, QStringLiteral("tel")).toString(), QStringLiteral("3"));
}

// When another connection already holds a write lock on the row, SetField must fail as Busy, and
// once that lock goes the value must still be the old one.
void TestDataLayer::heldLockRefusesTheSaveAndLosesNothing() {
    SystemDirFixture dir;
    Connection owner;
    dir.CreateDatabase(owner);
    owner.SetBusyTimeout(200);
    const qint64 id = InsertCompany(owner, {{QStringLiteral("tel"), QStringLiteral("1")}});
    Connection other;
    dir.OpenAnother(other);
    // The other connection takes an immediate write transaction and locks the row. The owner's 200
    // ms busy timeout runs out against it.
    auto held = std::make_unique<db::Transaction>(other, db::Transaction::Begin::Immediate);
    other.engine().LockRow(shipowner::kTable, QStringLiteral("id"), id);

    {
        Recordset rs;
        rs.Open(shipowner::RecordQuery(id), owner, db::adOpenKeyset, db::adLockPessimistic);
        try {
            rs.SetField(QStringLiteral("tel"), QStringLiteral("2"));
            QFAIL("the write went through a held lock");
        } catch (const db::Error& error) {
            QVERIFY2(error.kind() == ErrorKind::Busy, qPrintable(error.message()));
        }
    }
    // Committing and then resetting ends the other connection's transaction and hold before the
    // owner tries again.
    held->commit();
    held.reset();
    // The refused SetField left tel at "1". The commit of the other transaction changed nothing
    // either.
    QCOMPARE(StoredValue(owner, id, QStringLiteral("tel")).toString(), QStringLiteral("1"));

    Recordset rs;
    rs.Open(shipowner::RecordQuery(id), owner, db::adOpenKeyset, db::adLockPessimistic);
    rs.SetField(QStringLiteral("tel"), QStringLiteral("2"));
    rs.Update();
    // Once nothing holds the lock, the same change saves and the other connection reads it.
    QCOMPARE(StoredValue(other, id, QStringLiteral("tel")).toString(), QStringLiteral("2"));
}

// Each row is text with more than one statement. asResultSet picks whether it goes to
// Recordset::Open or to Connection::Execute.
void TestDataLayer::multiStatementTextIsRefused_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("asResultSet");
    QTest::newRow("two deletes") << "delete from Orvandel where id=1; delete from Orvandel"
                                 << false;
    QTest::newRow("select then delete") << "select * from Orvandel; delete from Orvandel" << true;
    QTest::newRow("trailing garbage") << "delete from Orvandel where id=1; nonsense" << false;
}

// Text with more than one statement is refused whole, before any part of it runs. A single
// statement with a trailing semicolon and comment is still taken.
void TestDataLayer::multiStatementTextIsRefused() {
    QFETCH(QString, text);
    QFETCH(bool, asResultSet);
    SystemDirFixture dir;
    Connection connection;
    dir.CreateDatabase(connection);
    InsertCompany(connection, {{QStringLiteral("id"), qint64(1)}});
    InsertCompany(connection, {{QStringLiteral("id"), qint64(2)}});
    Recordset rs;
    if (asResultSet)
        QVERIFY_THROWS_EXCEPTION(db::Error, rs.Open(text, connection));
    else
        QVERIFY_THROWS_EXCEPTION(db::Error, connection.Execute(text));
    // Both companies are still there, so not even the first statement of the refused text ran.
    QCOMPARE(RowCount(connection), 2);
    // One statement with a closing semicolon and a comment is fine.
    connection.Execute(QStringLiteral("delete from Orvandel where id=1; -- done"));
    QCOMPARE(RowCount(connection), 1);
}

// A static read-only set keeps the rows it read when it opened, even after the table is emptied
// under it.
void TestDataLayer::staticResultSetIsASnapshot() {
    SystemDirFixture dir;
    Connection connection;
    dir.CreateDatabase(connection);
    for (int i = 0; i < 3; ++i)
        InsertCompany(connection, {{QStringLiteral("公司名称"), QString::number(i)}});
    Recordset rs;
    rs.Open(shipowner::ListQuery(QString(), QString()), connection, db::adOpenStatic,
            db::adLockReadOnly);
    // ListQuery is newest first, so the current row is company "2", the last one added.
    QCOMPARE(rs.Field(QStringLiteral("公司名称")).toString(), QStringLiteral("2"));
    connection.Execute(QStringLiteral("delete from Orvandel"));
    QStringList seen;
    for (; !rs.AtEnd(); rs.MoveNext())
        seen << rs.Field(QStringLiteral("公司名称")).toString();
    // All three rows come through after the delete, in the order the set first had them.
    QCOMPARE(seen, QStringList({"2", "1", "0"}));
    QCOMPARE(RowCount(connection), 0);
}

// Closing a set before its end must leave no transaction open and no read held that would keep a
// save back.
void TestDataLayer::readLeftBeforeItsEndLeavesNothingOpen() {
    // A stopped fill: what the engine opened for the read must not hold the next save back.
    SystemDirFixture dir;
    Connection connection;
    dir.CreateDatabase(connection);
    // More rows than the server hands out in its first batch, so that the read stops with more
    // to come.
    for (int i = 0; i < 120; ++i)
        InsertCompany(connection, {{QStringLiteral("tel"), QString::number(i)}});
    Recordset fill;
    fill.Open(shipowner::ListQuery(QString(), QString()), connection, db::adOpenStatic,
              db::adLockReadOnly);
    // The set moves one row and then closes, while the server still has rows it has not sent.
    fill.MoveNext();
    fill.Close();
    // No transaction is left open after Close, whether the engine began one for the read or not.
    QVERIFY(!InTransaction(connection));
    const qint64 id = InsertCompany(connection, {{QStringLiteral("tel"), QStringLiteral("new")}});
    Connection other;
    dir.OpenAnother(other);
    // A second connection reads the new row, so the insert was committed and is not waiting behind
    // the abandoned read.
    QCOMPARE(StoredValue(other, id, QStringLiteral("tel")).toString(), QStringLiteral("new"));
}

// Each row runs the failing read either through a Recordset or straight on the engine's RowStream.
void TestDataLayer::aFailedReadIsNotReadAgain_data() {
    QTest::addColumn<bool>("throughResultSet");
    QTest::newRow("result set") << true;
    QTest::newRow("engine's rows") << false;
}

void TestDataLayer::aFailedReadIsNotReadAgain() {
    // A statement that failed once must not start again from its first row on the next move.
    QFETCH(bool, throughResultSet);
    SystemDirFixture dir;
    Connection connection;
    dir.CreateDatabase(connection);
    // 300 rows, so row 250 lies beyond any first batch the server sends, and earlier rows are
    // delivered before the error.
    AddNumberedCompanies(connection, 300);
    QList<qint64> ids;
    bool failed = false;
    if (throughResultSet) {
        Recordset rs;
        // The forward-only read fails at its 250th row, as built by ReadFailingAtRow.
        rs.Open(ReadFailingAtRow(250), connection, db::adOpenForwardOnly, db::adLockReadOnly);
        try {
            for (; !rs.AtEnd(); rs.MoveNext())
                ids << rs.Field(QStringLiteral("id")).toLongLong();
        } catch (const db::Error&) {
            failed = true;
        }
        // After the failure the set counts as ended. A further MoveNext throws rather than running
        // the statement again from its first row.
        QVERIFY(rs.AtEnd());
        QVERIFY_THROWS_EXCEPTION(db::Error, rs.MoveNext());
    } else {
        // PrepareForQuery is called before asking the engine for rows directly, as a Recordset
        // would do before its own query.
        connection.PrepareForQuery();
        const std::unique_ptr<db::RowStream> rows =
            connection.engine().Query(ReadFailingAtRow(250));
        try {
            while (rows->Next())
                ids << rows->Value(0).toLongLong();
        } catch (const db::Error&) {
            failed = true;
        }
        bool again = false;
        // Any exception on the extra Next is ignored. Only a row coming back again counts as
        // failure.
        try {
            again = rows->Next();
        } catch (const db::Error&) {
        }
        QVERIFY2(!again, "the failed statement delivered a row again");
    }
    QVERIFY(failed);
    // Fewer than 250 ids: rows before the failing one may arrive, and the failing row and those
    // after it never do.
    QVERIFY2(!ids.isEmpty() && ids.size() < 250, qPrintable(QString::number(ids.size())));
    // No id arrives twice, which would happen if the statement had been restarted after its
    // failure.
    QCOMPARE(QSet<qint64>(ids.begin(), ids.end()).size(), ids.size());
}

// Each row shows one of the two things that make an open list read its remaining rows at once:
// closing its connection, or writing on it.
void TestDataLayer::aReadersFailureStaysWithTheReader_data() {
    QTest::addColumn<bool>("closeTheConnection");
    QTest::newRow("the connection closes") << true;
    QTest::newRow("the connection writes") << false;
}

void TestDataLayer::aReadersFailureStaysWithTheReader() {
    // Closing or writing turns an open list into a snapshot, reading the rest of its rows: a row
    // that fails then is the list's error, met where its rows end, neither the write's nor the
    // closing's (which runs in a destructor, where it would end the program).
    QFETCH(bool, closeTheConnection);
    SystemDirFixture dir;
    Connection connection;
    dir.CreateDatabase(connection);
    AddNumberedCompanies(connection, 300);
    Recordset list;
    // The list stays open, unread, on the same connection that will then close or write.
    list.Open(ReadFailingAtRow(250), connection, db::adOpenForwardOnly, db::adLockReadOnly);
    QVERIFY(!list.AtEnd());
    if (closeTheConnection) {
        // Closing reads the rest of the list's rows. The error met on row 250 is kept for the list
        // and not thrown from Close.
        connection.Close();
    } else {
        // The write goes through despite the failing row the list met in reading ahead, and the
        // count below shows it took effect.
        connection.Execute(QStringLiteral("UPDATE Orvandel SET fax = 'x' WHERE tel = '1'"));
        Recordset changed;
        changed.Open(QStringLiteral("SELECT count(*) AS n FROM Orvandel WHERE fax = 'x'"),
                     connection);
        QCOMPARE(changed.Field(QStringLiteral("n")).toLongLong(), qint64(1));
    }
    bool failed = false;
    // The failure shows up only when the reader reaches the row where the read broke off, with
    // fewer than 250 rows passed first.
    const int rows = ReadToTheEnd(list, &failed);
    QVERIFY(failed);
    QVERIFY2(rows > 0 && rows < 250, qPrintable(QString::number(rows)));
    QVERIFY(list.AtEnd());
}

// A set opened read-only refuses every write call outright and opens no transaction while
// refusing.
void TestDataLayer::readOnlyListTakesNoWrite() {
    SystemDirFixture dir;
    Connection connection;
    dir.CreateDatabase(connection);
    const qint64 id = InsertCompany(connection, {{QStringLiteral("tel"), QStringLiteral("1")}});
    Recordset list;
    list.Open(shipowner::RecordQuery(id), connection, db::adOpenStatic, db::adLockReadOnly);
    QVERIFY_THROWS_EXCEPTION(db::Error, list.SetField(QStringLiteral("tel"), QStringLiteral("2")));
    QVERIFY_THROWS_EXCEPTION(db::Error, list.AddNew());
    // Update is refused even with no pending change, so a read-only set never starts a write
    // through it.
    QVERIFY_THROWS_EXCEPTION(db::Error, list.Update());
    QVERIFY(!InTransaction(connection));
    list.Close();
    QCOMPARE(StoredValue(connection, id, QStringLiteral("tel")).toString(), QStringLiteral("1"));
    QCOMPARE(RowCount(connection), 1);
}

// Each row gives the second company's tonnage. Added to the first, it either reaches exactly the
// largest 64-bit integer or goes one past it.
void TestDataLayer::totalsAreExactOrNameTheColumnThatOverflows_data() {
    QTest::addColumn<qint64>("second");
    QTest::addColumn<bool>("overflows");
    // The first company holds 2^63 - 2 tons.
    QTest::newRow("the largest sum") << qint64(1) << false;
    QTest::newRow("one past it") << qint64(2) << true;
}

// Totals either gives exact sums or throws TotalOverflowError naming the column that overflowed,
// never a wrapped or rounded value.
void TestDataLayer::totalsAreExactOrNameTheColumnThatOverflows() {
    QFETCH(qint64, second);
    QFETCH(bool, overflows);
    SystemDirFixture dir;
    Connection connection;
    dir.CreateDatabase(connection);
    // The largest qint64 minus 1. Adding 1 gives the largest value, and adding 2 overflows.
    const qint64 first = std::numeric_limits<qint64>::max() - 1;
    InsertCompany(connection, {{QStringLiteral("Tank_Dwt"), first}});
    InsertCompany(connection, {{QStringLiteral("Tank_Dwt"), second}});
    const db::Query totals = shipowner::FleetTotalsQuery(shipowner::CompanySearch());
    // The totals list starts with the company count at position 0, so a column's sum sits one
    // place after its position in totals.columns.
    const int tankDwt = 1 + int(totals.columns.indexOf(QStringLiteral("Tank_Dwt")));
    if (!overflows) {
        const QList<qint64> sums = connection.Totals(totals);
        // The first entry is the number of companies, 2.
        QCOMPARE(sums.value(0), qint64(2));
        QCOMPARE(sums.value(tankDwt), std::numeric_limits<qint64>::max());
        return;
    }
    try {
        connection.Totals(totals);
        QFAIL("an overflowing sum was given");
    } catch (const db::TotalOverflowError& error) {
        QCOMPARE(error.column(), QStringLiteral("Tank_Dwt"));
    }
}

// A set that has begun a write and is then closed without Update rolls back, and the lock goes
// with it.
void TestDataLayer::unstoredRowRollsBack() {
    SystemDirFixture dir;
    Connection connection;
    dir.CreateDatabase(connection);
    const qint64 id = InsertCompany(connection, {{QStringLiteral("tel"), QStringLiteral("1")}});
    Connection other;
    dir.OpenAnother(other);
    // With a busy timeout of 0, the other connection's write fails at once if any lock remains.
    other.SetBusyTimeout(0);
    Recordset rs;
    rs.Open(shipowner::RecordQuery(id), connection, db::adOpenKeyset, db::adLockPessimistic);
    rs.SetField(QStringLiteral("tel"), QStringLiteral("2"));
    // A failed conversion on another field does not end the set's transaction. The earlier tel
    // change is still pending.
    QVERIFY_THROWS_EXCEPTION(db::ConversionError,
                             rs.SetField(QStringLiteral("Tank_No"), QStringLiteral("x")));
    // The set still holds its transaction after the conversion error, so only Close ends it.
    QVERIFY(InTransaction(connection));
    rs.Close();
    QVERIFY(!InTransaction(connection));
    // The lock went with the result set: another connection writes at once.
    other.Execute(QStringLiteral("update Orvandel set tel='4'"));
    // tel is "4": the pending "2" was discarded, and the other connection's write took effect.
    QCOMPARE(StoredValue(connection, id, QStringLiteral("tel")).toString(), QStringLiteral("4"));
}

// When the store refuses Update, the write transaction that SetField began must end right then,
// not stay open until Close.
void TestDataLayer::failedUpdateRollsBackAtOnce() {
    FILE_ONLY();
    SystemDirFixture dir;
    Connection connection;
    dir.CreateDatabase(connection);
    const qint64 id = InsertCompany(connection, {{QStringLiteral("tel"), QStringLiteral("1")}});
    Recordset rs;
    rs.Open(shipowner::RecordQuery(id), connection, db::adOpenKeyset, db::adLockPessimistic);
    rs.SetField(QStringLiteral("tel"), QStringLiteral("2"));
    // With query_only on, the engine refuses every write, so Update fails at the point of storing.
    connection.Execute(QStringLiteral("PRAGMA query_only=1")); // the store refuses the write
    QVERIFY_THROWS_EXCEPTION(db::Error, rs.Update());
    connection.Execute(QStringLiteral("PRAGMA query_only=0"));
    QVERIFY2(!InTransaction(connection), "the failed store still holds the write lock");
    QCOMPARE(StoredValue(connection, id, QStringLiteral("tel")).toString(), QStringLiteral("1"));
}

// Each row names how the transaction scope ends and how many companies remain afterwards.
void TestDataLayer::transactionEndsAsAsked_data() {
    QTest::addColumn<QString>("ending");
    QTest::addColumn<qint64>("rowsAfter");
    QTest::newRow("committed") << "commit" << qint64(1);
    QTest::newRow("left without commit") << "scope" << qint64(0);
    QTest::newRow("an error unwinds past it") << "error" << qint64(0);
    QTest::newRow("the engine rolled back already") << "engine" << qint64(0);
}

// db::Transaction commits only when asked. Leaving the scope, an exception passing through it, or
// a rollback done by the engine itself all leave no row and no open transaction.
void TestDataLayer::transactionEndsAsAsked() {
    QFETCH(QString, ending);
    QFETCH(qint64, rowsAfter);
    SystemDirFixture dir;
    Connection connection;
    dir.CreateDatabase(connection);
    try {
        db::Transaction transaction(connection);
        QVERIFY(InTransaction(connection));
        InsertCompany(connection, {{QStringLiteral("tel"), QStringLiteral("1")}});
        // The "scope" case does nothing here and lets the destructor end the transaction.
        if (ending == QLatin1String("commit"))
            transaction.commit();
        else if (ending == QLatin1String("error"))
            connection.Execute(QStringLiteral("no such statement"));
        else if (ending == QLatin1String("engine"))
            connection.Execute(QStringLiteral("ROLLBACK"));
    } catch (const db::Error& error) {
        // The first error is the one that arrives, not one from the rollback.
        QCOMPARE(ending, QStringLiteral("error"));
        // The error thrown from the bad statement reaches the catch with its own message. Rolling
        // back during the unwind does not replace it.
        QVERIFY2(error.message().contains(QStringLiteral("syntax")), qPrintable(error.message()));
    }
    QVERIFY(!InTransaction(connection));
    QCOMPARE(RowCount(connection), rowsAfter);
}

// A deferred transaction locks nothing until its first write, and an immediate one takes the write
// lock when it begins.
void TestDataLayer::immediateTransactionTakesTheWriteLockAtOnce() {
    FILE_ONLY();
    SystemDirFixture dir;
    Connection owner;
    dir.CreateDatabase(owner);
    Connection other;
    dir.OpenAnother(other);
    other.SetBusyTimeout(0);
    const QString write = QStringLiteral("insert into Orvandel (tel) values ('2')");
    {
        db::Transaction deferred(owner, db::Transaction::Begin::Deferred);
        // The owner's deferred transaction has not written yet, so the other connection's insert
        // goes straight through.
        other.Execute(write); // nothing is locked before the first write
    }
    // The deferred transaction ended at the close of its scope without a commit. Its rollback has
    // nothing of the owner's to undo.
    db::Transaction immediate(owner, db::Transaction::Begin::Immediate);
    try {
        other.Execute(write);
        QFAIL("the write lock was not taken at the start");
    } catch (const db::Error& error) {
        QVERIFY2(error.kind() == ErrorKind::Busy, qPrintable(error.message()));
    }
    immediate.commit();
    other.Execute(write);
    // Two rows: the insert made during the deferred transaction, and the one after the commit.
    QCOMPARE(RowCount(owner), 2);
}

// A demo fill that runs out of disk must add none of its companies and report DiskFull rather than
// an error from its cleanup.
void TestDataLayer::failedDemoFillAddsNothingAndReportsItsOwnError() {
    FILE_ONLY();
    SystemDirFixture dir;
    Connection connection;
    dir.CreateDatabase(connection);
    InsertCompany(connection, {{QStringLiteral("tel"), QStringLiteral("1")}});
    // The disk is filled after the first company is stored, so that company should survive and the
    // fill has no room.
    FillTheDisk(connection);
    try {
        // 2000 companies cannot fit. Either all of them go in or none do.
        DemoDirectory(1).AddTo(connection, 2000);
        QFAIL("2000 companies fitted on a full disk");
    } catch (const db::Error& error) {
        QVERIFY2(error.kind() == ErrorKind::DiskFull, qPrintable(error.message()));
    }
    QVERIFY(!InTransaction(connection));
    QCOMPARE(RowCount(connection), 1);
}

// Each row sets up one engine failure, the ErrorKind it must map to, and the engine code the error
// must report as "SQLite" and the number.
void TestDataLayer::errorsSayWhatKindTheyAre_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("engineCode");
    QTest::newRow("busy") << "busy" << int(ErrorKind::Busy) << "SQLite 5";
    QTest::newRow("disk full") << "full" << int(ErrorKind::DiskFull) << "SQLite 13";
    QTest::newRow("read-only") << "read-only" << int(ErrorKind::ReadOnly) << "SQLite 8";
    QTest::newRow("cannot open") << "cannot open" << int(ErrorKind::CannotOpen) << "SQLite 14";
    // The extended code names the constraint.
    QTest::newRow("duplicate key")
        << "duplicate key" << int(ErrorKind::ValueRefused) << "SQLite 1555";
    QTest::newRow("no such table") << "no table" << int(ErrorKind::NotADirectory) << "SQLite 1";
}

// Each error carries its kind, the engine's code on its own, and the same code inside the details
// text.
void TestDataLayer::errorsSayWhatKindTheyAre() {
    FILE_ONLY();
    QFETCH(QString, kind);
    QFETCH(int, expected);
    QFETCH(QString, engineCode);
    SystemDirFixture dir;
    Connection connection;
    dir.CreateDatabase(connection);
    connection.SetBusyTimeout(0);
    const qint64 id = InsertCompany(connection, {{QStringLiteral("tel"), QStringLiteral("1")}});
    Connection other;
    dir.OpenAnother(other);
    // SQLite's printf with a precision on %c repeats the character, so every row gets a
    // 5000-character address. The write needs more pages, which is what lets a full disk refuse
    // it.
    const QString write = QStringLiteral("update Orvandel set adrress=printf('%.*c', 5000, 'x')");
    try {
        if (kind == QLatin1String("busy")) {
            // Another connection's immediate transaction holds the write lock, and a timeout of 0
            // makes the write fail as Busy at once.
            db::Transaction held(other, db::Transaction::Begin::Immediate);
            connection.Execute(write);
        } else if (kind == QLatin1String("full")) {
            FillTheDisk(connection);
            connection.Execute(write);
        } else if (kind == QLatin1String("read-only")) {
            connection.Execute(QStringLiteral("PRAGMA query_only=1"));
            connection.Execute(write);
        } else if (kind == QLatin1String("cannot open")) {
            Connection missing;
            // OpenFile on a path that does not exist, with no Create mode, fails as CannotOpen.
            missing.OpenFile(dir.path() + QStringLiteral("/missing.bcd"), dbfile::kPassword);
        } else if (kind == QLatin1String("no table")) {
            // With the company table dropped, opening a record reads as a file that is no
            // directory.
            connection.Execute(QStringLiteral("DROP TABLE Orvandel"));
            Recordset rs;
            rs.Open(shipowner::RecordQuery(id), connection);
        } else {
            // Inserting a second company with an existing id breaks the key, which the extended
            // code names.
            InsertCompany(connection, {{QStringLiteral("id"), id}});
        }
        QFAIL("the engine took it");
    } catch (const db::Error& error) {
        QCOMPARE(int(error.kind()), expected);
        QCOMPARE(error.engineCode(), engineCode);
        QVERIFY(error.details().contains(engineCode));
    }
}

// A role for which the server reads a backslash in a string as an escape (an office may have that
// setting): a filter that closes the string there must still find only what it names.
void TestDataLayer::serverFilterNeverBecomesStatementText() {
    // The file engine has no roles, so this test only runs on the server.
    if (!OnServer())
        QSKIP("about the server's statements");
    SystemDirFixture dir;
    Connection owner;
    dir.CreateDatabase(owner);
    // With standard_conforming_strings off, a backslash before a quote escapes it. Text that was
    // pasted into a statement would close the string at that quote and run the rest as a
    // condition. Only a value passed as a bound parameter is read as plain filter text.
    const QString trap = QStringLiteral("zzz\\' or 1=1 --");
    for (const QString& name : {QStringLiteral("Blue Lines"), trap + QStringLiteral(" Shipping"),
                                QStringLiteral("远洋航运")})
        InsertCompany(owner, {{QStringLiteral("公司名称"), name}});
    // Creating the role goes through a DO block that ignores duplicate_object, so a role left over
    // from an earlier run does not fail the test.
    owner.Execute(QStringLiteral("DO $$BEGIN CREATE ROLE orvandel_lax LOGIN; EXCEPTION WHEN "
                                 "duplicate_object THEN NULL; END$$"));
    // The role's own default turns off standard-conforming strings for every session it opens.
    owner.Execute(QStringLiteral("ALTER ROLE orvandel_lax SET standard_conforming_strings = off"));
    // The role may only read the company table, which is all the list query needs.
    owner.Execute(QStringLiteral("GRANT SELECT ON Orvandel TO orvandel_lax"));
    Connection lax;
    lax.Open(
        serverconf::ServerConnectionString(TestServer() + QStringLiteral(" user=orvandel_lax")),
        QString(), QString());
    // First with the session's own setting, then without it: the bound value alone must hold.
    for (const bool sessionSetting : {true, false}) {
        // In the second pass the session itself switches the setting off. The connection's own
        // setup no longer decides anything, and only binding keeps the filter as data.
        if (!sessionSetting)
            lax.Execute(QStringLiteral("SET standard_conforming_strings = off"));
        Recordset setting;
        setting.Open(QStringLiteral("SHOW standard_conforming_strings"), lax);
        // The first pass expects "on" although the role defaults to off, so the connection sets it
        // on for its session. The second pass checks the SET took effect.
        QCOMPARE(QString::fromUtf8(setting.FieldText(0)),
                 sessionSetting ? QStringLiteral("on") : QStringLiteral("off"));
        setting.Close();
        Recordset rs;
        rs.Open(shipowner::ListQuery(trap, QString()), lax, db::adOpenStatic, db::adLockReadOnly);
        QStringList names;
        for (; !rs.AtEnd(); rs.MoveNext())
            names << rs.Field(QStringLiteral("公司名称")).toString();
        // Only the company whose name holds the filter text is found, not all three, in both
        // passes.
        QCOMPARE(names, QStringList{trap + QStringLiteral(" Shipping")});
    }
}

// BringUpToDate runs each step past the directory's version in order, keeps every row, and on the
// file first copies the file as it was.
void TestDataLayer::olderDirectoryIsBroughtUpToDate() {
    SystemDirFixture dir;
    Connection connection;
    dir.CreateDatabase(connection);
    // A newly created directory is already at the program's latest version, so only the two later
    // steps apply.
    QCOMPARE(connection.engine().SchemaVersion(), schema::LatestVersion());
    for (int i = 0; i < 3; ++i)
        InsertCompany(connection, {{QStringLiteral("公司名称"), QStringLiteral("公司%1").arg(i)}});
    schema::BringUpToDate(connection, LaterSteps());
    // The version is now kLatest + 2, the last step in LaterSteps.
    QCOMPARE(connection.engine().SchemaVersion(), kLatest + 2);
    QCOMPARE(RowCount(connection), 3);
    Recordset rs;
    rs.Open(QStringLiteral("SELECT count(*) AS n FROM Orvandel WHERE note = 'checked'"),
            connection);
    // Step two filled note for each of the three rows that existed before the upgrade.
    QCOMPARE(rs.Field(QStringLiteral("n")).toLongLong(), 3);
    rs.Close();
    // Up to date: a second run changes nothing and copies nothing.
    schema::BringUpToDate(connection, LaterSteps());
    if (OnServer())
        return;
    // The file was copied first, as it was: its layout then, every row, and only one copy.
    const QString copy = dir.databasePath() + QStringLiteral(".before-upgrade-%1").arg(kLatest);
    QVERIFY(QFile::exists(copy));
    QVERIFY(!QFile::exists(copy + QStringLiteral(".2")));
    Connection old;
    // The copy is opened read-only so the check cannot upgrade it.
    old.OpenFile(copy, dbfile::kPassword, db::FileMode::ReadOnly);
    QCOMPARE(old.engine().SchemaVersion(), kLatest);
    QCOMPARE(RowCount(old), 3);
    // The copy has the old layout: three rows and no note column, so it was taken before the first
    // step ran.
    QVERIFY(!HasColumn(old, QStringLiteral("note")));
}

// An upgrade fails either in one of its steps or before any step, when the copy of the file cannot
// be written.
void TestDataLayer::failedUpgradeChangesNothing_data() {
    QTest::addColumn<QString>("failing");
    QTest::newRow("a step fails") << "step";
    QTest::newRow("no copy can be made") << "copy";
}

// A failed upgrade leaves version, layout and rows exactly as they were, including the steps that
// had already run before the failing one.
void TestDataLayer::failedUpgradeChangesNothing() {
    QFETCH(QString, failing);
    if (failing == QLatin1String("copy"))
        FILE_ONLY();
    SystemDirFixture dir;
    Connection connection;
    dir.CreateDatabase(connection);
    InsertCompany(connection, {{QStringLiteral("公司名称"), QStringLiteral("远洋航运")}});
    QList<schema::Step> steps = LaterSteps();
    // The extra step kLatest + 3 writes to a table that does not exist. It runs after the two good
    // steps, which must then be undone too.
    if (failing == QLatin1String("step"))
        steps.append({kLatest + 3,
                      [](Connection& c) { c.Execute(QStringLiteral("UPDATE Nowhere SET x=1")); }});
    else // a folder where the copy is to be written
        QVERIFY(QDir().mkpath(dir.databasePath() +
                              QStringLiteral(".before-upgrade-%1.partial").arg(kLatest)));
    try {
        schema::BringUpToDate(connection, steps);
        QFAIL("the upgrade went through");
    } catch (const schema::UpgradeError& error) {
        // The message is checked to be non-empty, and details() is printed if it is not, to help
        // find the cause.
        QVERIFY2(!error.message().isEmpty(), qPrintable(error.details()));
    }
    QVERIFY(!InTransaction(connection));
    // Still kLatest: none of the step versions were kept.
    QCOMPARE(connection.engine().SchemaVersion(), kLatest);
    // The note column added by the first step is gone, so that step was rolled back with the rest.
    QVERIFY(!HasColumn(connection, QStringLiteral("note")));
    QCOMPARE(RowCount(connection), 1);
}

// A directory marked with a version newer than the program knows is refused by the upgrade, listed
// by Problems, and refused by OpenDirectory.
void TestDataLayer::newerDirectoryIsRefused() {
    SystemDirFixture dir;
    Connection connection;
    dir.CreateDatabase(connection);
    {
        // Setting the version inside a committed transaction stores it, so the checks below read
        // it back from the file or server.
        db::Transaction transaction(connection);
        connection.engine().SetSchemaVersion(schema::LatestVersion() + 1);
        transaction.commit();
    }
    try {
        schema::BringUpToDate(connection);
        QFAIL("a newer layout was taken");
    } catch (const db::Error& error) {
        QCOMPARE(int(error.kind()), int(ErrorKind::NewerSchema));
    }
    // Problems reports exactly one problem, the newer layout, without throwing.
    const QList<dbfile::Problem> problems = dbfile::Problems(connection);
    QCOMPARE(problems.size(), 1);
    QCOMPARE(int(problems[0].kind), int(ErrorKind::NewerSchema));
    Connection opened;
    QVERIFY_THROWS_EXCEPTION(db::Error, dbfile::OpenDirectory(opened, dir.connectionString()));
}

// A file made by the first program's init and demo (40 companies), kept as it was made.
void TestDataLayer::directoryOfTheFirstLayoutOpensWithAllItsRows() {
    FILE_ONLY();
    SystemDirFixture dir;
    // The fixture is copied into the test's own directory, so opening and upgrading it never
    // change the kept fixture.
    QVERIFY(
        QFile::copy(QStringLiteral(ORVANDEL_FIXTURES "/shipall-layout0.bcd"), dir.databasePath()));
    // The copy is made readable and writable by its owner, so opening it can upgrade it in place.
    QFile::setPermissions(dir.databasePath(), QFile::ReadOwner | QFile::WriteOwner);
    Connection connection;
    // OpenDirectory brings the first layout up to the program's latest version as part of opening.
    dbfile::OpenDirectory(connection, dir.connectionString());
    QCOMPARE(connection.engine().SchemaVersion(), schema::LatestVersion());
    // All 40 companies survive the upgrade made on opening.
    QCOMPARE(RowCount(connection), 40);
    // The two later steps also apply to the upgraded file without losing rows.
    schema::BringUpToDate(connection, LaterSteps());
    QCOMPARE(RowCount(connection), 40);
    Recordset rs;
    rs.Open(shipowner::ListQuery(QString(), QString()), connection, db::adOpenStatic,
            db::adLockReadOnly);
    // ListQuery is newest first, so the first row is the 40th company.
    QCOMPARE(rs.Field(QStringLiteral("id")).toLongLong(), 40);
    QVERIFY(!rs.Field(QStringLiteral("公司名称")).toString().isEmpty());
}

// An office gives some desks an account that may read the directory and nothing more.
void TestDataLayer::readingAccountMayOnlyLook() {
    // Accounts and grants exist only on the server.
    if (!OnServer())
        QSKIP("the file has no accounts");
    SystemDirFixture dir;
    Connection owner;
    dir.CreateDatabase(owner);
    const qint64 id = InsertCompany(owner, {{QStringLiteral("tel"), QStringLiteral("1")}});
    // As with the other role, the DO block ignores duplicate_object so the test can run more than
    // once.
    owner.Execute(QStringLiteral("DO $$BEGIN CREATE ROLE orvandel_reader LOGIN; EXCEPTION WHEN "
                                 "duplicate_object THEN NULL; END$$"));
    // The reader role gets SELECT on the company table and on orvandel_schema. Opening the
    // directory reads the version, so both grants are needed.
    owner.Execute(QStringLiteral("GRANT SELECT ON Orvandel, orvandel_schema TO orvandel_reader"));
    Connection reader;
    dbfile::OpenDirectory(reader, serverconf::ServerConnectionString(
                                      TestServer() + QStringLiteral(" user=orvandel_reader")));
    // MayWrite answers from the account's rights before any write is tried.
    QVERIFY(owner.MayWrite(shipowner::kTable));
    QVERIFY(!reader.MayWrite(shipowner::kTable));
    Recordset rs;
    // The reader can still open an updatable set and read through it. Only storing is refused.
    rs.Open(shipowner::RecordQuery(id), reader, db::adOpenKeyset, db::adLockPessimistic);
    QCOMPARE(rs.Field(QStringLiteral("tel")).toString(), QStringLiteral("1"));
    // SetField and Update share one try, so the refusal may come from either, as long as it is
    // PermissionDenied.
    try {
        rs.SetField(QStringLiteral("tel"), QStringLiteral("2"));
        rs.Update();
        QFAIL("a reading account stored a change");
    } catch (const db::Error& error) {
        QCOMPARE(int(error.kind()), int(ErrorKind::PermissionDenied));
    }
    // The owner still reads "1": the refused save changed nothing.
    QCOMPARE(StoredValue(owner, id, QStringLiteral("tel")).toString(), QStringLiteral("1"));
    // An account that may not even read is refused when it opens the directory.
    owner.Execute(QStringLiteral("REVOKE SELECT ON Orvandel FROM orvandel_reader"));
    Connection outsider;
    try {
        // OpenDirectory checks the right to read as part of opening, so a fresh Connection is
        // refused here rather than at its first query.
        dbfile::OpenDirectory(outsider,
                              serverconf::ServerConnectionString(
                                  TestServer() + QStringLiteral(" user=orvandel_reader")));
        QFAIL("an account without the right to read opened the directory");
    } catch (const db::Error& error) {
        QCOMPARE(int(error.kind()), int(ErrorKind::PermissionDenied));
    }
}

// QTEST_GUILESS_MAIN starts a QCoreApplication, so the tests run without a GUI, and then runs
// every private slot of TestDataLayer.
QTEST_GUILESS_MAIN(TestDataLayer)
#include "tst_datalayer.moc"
