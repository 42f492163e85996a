// An import and the desks that save at the same time, on the file and on a server: the import
// reads and checks its file without a lock, waits for the saves under way before it writes, and
// says who is saving when they take too long; a desk whose save waits for an import is told whose.
#include "data/Connection.h"
#include "data/DbError.h"
#include "data/Engine.h"
#include "data/ShipOwnerTable.h"
#include "exchange/DirectoryImport.h"
#include "support/Desk.h"
#include "support/ImportFiles.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QtTest>

class TestImportLocking : public QObject {
    Q_OBJECT
private slots:
    void importTakesTheWriteLockOnlyToWrite();
    void importWaitsForASaveUnderWay();
    void busyDirectoryNamesTheDesks();
    void saveDuringAnImportNamesTheImport();
};

// While the import reads and checks its file, other desks save as usual; from the moment it
// starts writing, another writer waits, so that the ids it found stored stay so until it ends.
void TestImportLocking::importTakesTheWriteLockOnlyToWrite() {
    SystemDirFixture dir;
    db::Connection connection;
    dir.CreateDatabase(connection);
    db::Connection other;
    dir.OpenAnother(other);
    // Short, and not 0, which on the server means waiting for ever.
    other.SetBusyTimeout(200);
    QStringList whileChecking;
    QStringList whileWriting;
    exchange::ImportOptions options;
    // At the first report of each reading: the check first, up to 40 %, then the writing.
    options.progress = [&](int percent) {
        QStringList& saves = percent <= 40 ? whileChecking : whileWriting;
        if (!saves.isEmpty())
            return;
        try {
            InsertCompany(other, {{QStringLiteral("公司名称"), QStringLiteral("meanwhile")}});
            saves << QStringLiteral("saved");
        } catch (const db::Error& error) {
            saves << (error.kind() == db::ErrorKind::Busy ? QStringLiteral("busy")
                                                          : error.details());
        }
    };
    int added = -1;
    QString importFailure;
    try {
        added = exchange::ImportCsv(connection, ManyNewCompanies(dir), options).added;
    } catch (const db::Error& error) {
        importFailure = error.details();
    }
    QCOMPARE(whileChecking, QStringList{QStringLiteral("saved")});
    QCOMPARE(whileWriting, QStringList{QStringLiteral("busy")});
    QVERIFY2(importFailure.isEmpty(), qPrintable(importFailure));
    QCOMPARE(added, 4500);
    QCOMPARE(RowCount(connection), 4501);
}

namespace {

// A directory of one company, id 1, and an import file that changes its country.
QString OneCompanyAndItsUpdate(const SystemDirFixture& dir, db::Connection& connection) {
    dir.CreateDatabase(connection);
    InsertCompany(
        connection,
        {{"id", 1}, {"公司名称", QStringLiteral("蓝星航运")}, {"国家", QStringLiteral("希腊")}});
    const QString csv = QDir(dir.path()).filePath(QStringLiteral("update.csv"));
    WriteBytes(csv, QStringLiteral("id,国家\n1,塞浦路斯\n").toUtf8());
    return csv;
}

} // namespace

// A desk halfway through saving the company the import changes: the import waits for the save
// and then writes; neither dies as the other's deadlock victim (on the server, a lock on the
// table that let the desk's row lock in and then kept its write out did that).
void TestImportLocking::importWaitsForASaveUnderWay() {
    SystemDirFixture dir;
    db::Connection connection;
    const QString csv = OneCompanyAndItsUpdate(dir, connection);
    Desk desk({QStringLiteral("hold"), QStringLiteral("1"), QStringLiteral("tel"),
               QStringLiteral("+30 210"), QStringLiteral("1500")});
    QCOMPARE(desk.Hear(), QStringLiteral("locked"));
    connection.SetBusyTimeout(30000);
    QString importFailure;
    bool written = false;
    try {
        written = Import(connection, csv).written;
    } catch (const db::Error& error) {
        importFailure = error.details();
    }
    QCOMPARE(desk.Hear(), QStringLiteral("committed"));
    QCOMPARE(desk.Finish(), 0);
    QVERIFY2(importFailure.isEmpty(), qPrintable(importFailure));
    QVERIFY(written);
    QCOMPARE(StoredValue(connection, 1, QStringLiteral("tel")).toString(),
             QStringLiteral("+30 210"));
    QCOMPARE(StoredValue(connection, 1, QStringLiteral("国家")).toString(),
             QStringLiteral("塞浦路斯"));
}

// A desk that holds a company longer than the import waits: the import writes nothing and says
// who is saving (a server knows the desk's name; the file does not) and to try again; the
// desk's save then goes through.
void TestImportLocking::busyDirectoryNamesTheDesks() {
    SystemDirFixture dir;
    db::Connection connection;
    const QString csv = OneCompanyAndItsUpdate(dir, connection);
    Desk desk({QStringLiteral("hold"), QStringLiteral("1"), QStringLiteral("tel"),
               QStringLiteral("+30 210")});
    QCOMPARE(desk.Hear(), QStringLiteral("locked"));
    const ToolRun run = RunTool(dir.path(), {QStringLiteral("import"), csv});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err,
             QStringLiteral("orvandel-db: nothing was written: the directory is busy, companies "
                            "are being saved by %1; try again when the saving is done\n")
                 .arg(connection.IsServer() ? QStringLiteral("hold desk")
                                            : QStringLiteral("another desk or program")));
    desk.Tell("commit");
    QCOMPARE(desk.Hear(), QStringLiteral("committed"));
    QCOMPARE(StoredValue(connection, 1, QStringLiteral("tel")).toString(),
             QStringLiteral("+30 210"));
    QCOMPARE(StoredValue(connection, 1, QStringLiteral("国家")).toString(), QStringLiteral("希腊"));
}

// A desk that saves while an import writes waits its busy time, then is told that the directory
// is busy; a server names the desk that imports, though the import has not touched that company.
void TestImportLocking::saveDuringAnImportNamesTheImport() {
    SystemDirFixture dir;
    db::Connection connection;
    const QString csv = OneCompanyAndItsUpdate(dir, connection);
    InsertCompany(connection, {{"id", 2}, {"公司名称", QStringLiteral("华通航运")}});
    const int telBox = 14;
    Desk desk({QStringLiteral("save"), QStringLiteral("2"), QString::number(telBox),
               QStringLiteral("+30 210")});
    QCOMPARE(desk.Hear(), QStringLiteral("loaded"));
    QStringList told;
    exchange::ImportOptions options;
    // Once, while the import writes: past the check of the file, up to 40 %.
    options.progress = [&](int percent) {
        if (percent <= 40 || !told.isEmpty())
            return;
        desk.Tell("save");
        for (QString line; !(line = desk.Hear()).startsWith(QLatin1String("kept="));)
            told << line;
    };
    QVERIFY(exchange::ImportCsv(connection, csv, options).written);
    QCOMPARE(told.size(), 1);
    const QString expected =
        connection.IsServer()
            ? QStringLiteral("上的这条信息正被“%1”修改，请稍后再试。").arg(db::DeskName())
            : QStringLiteral("数据文件正被其他程序使用，请稍后再试。");
    QVERIFY2(told[0].endsWith(expected), qPrintable(told[0]));
}

QTEST_GUILESS_MAIN(TestImportLocking)
#include "tst_importlocking.moc"
