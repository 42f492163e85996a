// Files that hold the directory's data, whose key is built into the program: their owner's alone
// from the moment they are made, never written through a symbolic link, and neither left behind
// nor made again without need.
#include "data/Connection.h"
#include "data/DatabaseFile.h"
#include "data/DbError.h"
#include "data/Engine.h"
#include "data/Schema.h"
#include "data/ServerConfig.h"
#include "exchange/CompanyList.h"
#include "exchange/DirectoryExport.h"
#include "exchange/TableFile.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFont>
#include <QSet>
#include <QtTest>
#include <functional>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

unsigned ModeOf(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// What happens to the names in a folder while it is watched: which are made or moved in, and
// which have their attributes changed (a chmod: a file made private only after it was made).
class FolderWatch {
public:
    explicit FolderWatch(const QString& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        inotify_add_watch(fd_, QFile::encodeName(folder).constData(),
                          IN_CREATE | IN_MOVED_TO | IN_ATTRIB);
    }
    ~FolderWatch() { ::close(fd_); }

    // Takes in what happened so far; false when the kernel dropped some of it.
    bool Read() {
        alignas(inotify_event) char buffer[1 << 16];
        ssize_t length = 0;
        while ((length = ::read(fd_, buffer, sizeof buffer)) > 0) {
            for (const char* at = buffer; at < buffer + length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                const QString name = event->len > 0 ? QFile::decodeName(event->name) : QString();
                if (event->mask & IN_Q_OVERFLOW)
                    return false;
                if (event->mask & (IN_CREATE | IN_MOVED_TO))
                    made.insert(name);
                if (event->mask & IN_ATTRIB)
                    changed.insert(name);
                at += sizeof(inotify_event) + event->len;
            }
        }
        return true;
    }

    QSet<QString> made;
    QSet<QString> changed;

private:
    int fd_;
};

// The engine hands its journal and log files to the database file's owner (a chown, when it
// runs as root); they take the file's mode when they are made.
bool IsEngineLog(const QString& name) {
    return name.endsWith(QLatin1String("-wal")) || name.endsWith(QLatin1String("-shm")) ||
           name.endsWith(QLatin1String("-journal"));
}

QStringList Names(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

// This program's steps and one of a later program; `failing` adds one that fails after it, as an
// upgrade does that is cut short after its copy.
QList<schema::Step> LaterSteps(bool failing) {
    QList<schema::Step> steps = schema::DirectorySteps();
    steps.append({schema::LatestVersion() + 1, [](db::Connection& connection) {
                      connection.Execute(
                          QStringLiteral("ALTER TABLE Orvandel ADD COLUMN note TEXT"));
                  }});
    if (failing)
        steps.append({schema::LatestVersion() + 2, [](db::Connection& connection) {
                          connection.Execute(QStringLiteral("UPDATE Nowhere SET x = 1"));
                      }});
    return steps;
}

// The copies an upgrade from this program's layout made of the file, by name.
QStringList UpgradeCopies(const QString& folder) {
    return QDir(folder).entryList(
        {QStringLiteral("*.before-upgrade-%1*").arg(schema::LatestVersion())},
        QDir::Files | QDir::Hidden | QDir::System);
}

QList<exchange::ListedCompany> OneListedCompany() {
    return {{QStringLiteral("1"), QStringLiteral("远洋航运"), QStringLiteral("中国"),
             QStringLiteral("+86 21"), QStringLiteral("上海")}};
}

} // namespace

class TestPrivateFiles : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void filesAreTheirOwnersAloneFromTheStart_data();
    void filesAreTheirOwnersAloneFromTheStart();
    void symbolicLinksAreNeverWrittenThrough_data();
    void symbolicLinksAreNeverWrittenThrough();
    void replacedFileIsKeptPastSymbolicLinks_data();
    void replacedFileIsKeptPastSymbolicLinks();
    void upgradeCopyIsMadeOnceAVersion();
    void upgradeCopyGoesPastASymbolicLink();
    void readOnlyOpenLeavesNothingBeside_data();
    void readOnlyOpenLeavesNothingBeside();

private:
    mode_t umask_ = 0;
};

// Whatever the mode asked for, the umask could only take from it: with none, a file made
// readable by others shows as such.
void TestPrivateFiles::init() {
    umask_ = ::umask(0);
}

void TestPrivateFiles::cleanup() {
    ::umask(umask_);
}

void TestPrivateFiles::filesAreTheirOwnersAloneFromTheStart_data() {
    QTest::addColumn<QString>("operation");
    for (const char* operation :
         {"new directory file", "backup", "backup of a server directory", "copy before an upgrade",
          "restore", "init --force", "export CSV", "export workbook", "rows shown, as CSV",
          "list as PDF", "tool: backup", "tool: restore", "tool: init --force", "tool: export CSV",
          "tool: export workbook", "tool: export PDF"})
        QTest::newRow(operation) << QString::fromLatin1(operation);
}

void TestPrivateFiles::filesAreTheirOwnersAloneFromTheStart() {
    QFETCH(QString, operation);
    SystemDirFixture dir;
    const QString path = dir.databasePath();
    const QString backup = dir.path() + QStringLiteral("/copy/backup.bcd");
    QVERIFY(QDir().mkpath(QFileInfo(backup).path()));
    db::Connection connection;
    if (operation != QLatin1String("new directory file")) {
        dbfile::Create(connection, path);
        InsertCompany(connection, {{QStringLiteral("公司名称"), QStringLiteral("远洋航运")}});
        dbfile::Backup(connection, backup);
    }
    if (operation == QLatin1String("backup of a server directory")) {
        QVERIFY2(HasTestServer(), kNeedsTestServer);
        connection.Close();
        connection.Open(serverconf::ServerConnectionString(TestServer()), QString(), QString());
        dbfile::DropOnServer(connection);
        dbfile::CreateOnServer(connection);
    }
    if (operation.contains(QLatin1String("restore")) || operation.contains(QLatin1String("init")))
        connection.Close(); // a file is replaced only when no program has it open
    const QString target = dir.path() + QStringLiteral("/out");
    const QMap<QString, std::function<void()>> operations = {
        {"new directory file",
         [&] {
             dbfile::Create(connection, path);
             InsertCompany(connection, {{QStringLiteral("公司名称"), QStringLiteral("x")}});
         }},
        {"backup", [&] { dbfile::Backup(connection, target); }},
        {"backup of a server directory", [&] { dbfile::Backup(connection, target); }},
        {"copy before an upgrade", [&] { schema::BringUpToDate(connection, LaterSteps(false)); }},
        {"restore", [&] { dbfile::RestoreFile(path, backup); }},
        {"init --force", [&] { dbfile::ReplaceWithEmpty(path); }},
        {"export CSV",
         [&] {
             exchange::ExportDirectory(connection, target + ".csv", exchange::FileFormat::Csv);
         }},
        {"export workbook",
         [&] {
             exchange::ExportDirectory(connection, target + ".xlsx", exchange::FileFormat::Xlsx);
         }},
        {"rows shown, as CSV",
         [&] {
             exchange::ExportCompanies(connection, {1}, target + ".csv", exchange::FileFormat::Csv);
         }},
        {"list as PDF",
         [&] {
             exchange::WriteCompanyListPdf(target + ".pdf", QFont(), QStringLiteral("船东"),
                                           OneListedCompany());
         }},
        {"tool: backup",
         [&] {
             QCOMPARE(RunTool(dir.path(), {"backup", target}).exitCode, 0);
         }},
        {"tool: restore",
         [&] {
             const ToolRun run = RunTool(dir.path(), {"restore", backup});
             QVERIFY2(run.exitCode == 0, qPrintable(run.err));
         }},
        {"tool: init --force",
         [&] {
             QCOMPARE(RunTool(dir.path(), {"init", "--force"}).exitCode, 0);
         }},
        {"tool: export CSV",
         [&] {
             QCOMPARE(RunTool(dir.path(), {"export", target + ".csv"}).exitCode, 0);
         }},
        {"tool: export workbook",
         [&] {
             QCOMPARE(RunTool(dir.path(), {"export", target + ".xlsx"}).exitCode, 0);
         }},
        {"tool: export PDF",
         [&] {
             QCOMPARE(RunTool(dir.path(), {"export", target + ".pdf"}).exitCode, 0);
         }},
    };
    FolderWatch watch(dir.path());
    operations.value(operation)();
    QVERIFY(watch.Read());
    QVERIFY2(!watch.made.isEmpty(), "nothing was made");
    // Each file made that is still there (the engine's log of a file still open included) is the
    // owner's alone, and was made so: none had its mode changed afterwards.
    for (const QString& name : watch.made)
        if (QFileInfo::exists(dir.path() + QLatin1Char('/') + name))
            QVERIFY2(ModeOf(dir.path() + QLatin1Char('/') + name) == 0600,
                     qPrintable(name + QStringLiteral(": %1").arg(
                                           ModeOf(dir.path() + QLatin1Char('/') + name), 0, 8)));
    for (const QString& name : watch.changed)
        QVERIFY2(IsEngineLog(name), qPrintable(name + QStringLiteral(" was changed after")));
}

void TestPrivateFiles::symbolicLinksAreNeverWrittenThrough_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("dangling"); // else it leads to a file of someone else's
    for (const char* operation : {"backup", "export CSV", "export workbook", "list as PDF",
                                  "tool: backup", "tool: export CSV", "tool: export PDF"})
        for (const bool dangling : {true, false})
            QTest::addRow("%s, %s", operation, dangling ? "link to nowhere" : "link to a file")
                << QString::fromLatin1(operation) << dangling;
}

void TestPrivateFiles::symbolicLinksAreNeverWrittenThrough() {
    QFETCH(QString, operation);
    QFETCH(bool, dangling);
    SystemDirFixture dir;
    db::Connection connection;
    dbfile::Create(connection, dir.databasePath());
    InsertCompany(connection, {{QStringLiteral("公司名称"), QStringLiteral("远洋航运")}});
    QTemporaryDir elsewhere;
    const QString theirs = elsewhere.filePath(QStringLiteral("theirs"));
    if (!dangling) {
        QFile file(theirs);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("someone else's file");
    }
    const QString suffix = operation.endsWith(QLatin1String("CSV"))        ? QStringLiteral(".csv")
                           : operation.endsWith(QLatin1String("workbook")) ? QStringLiteral(".xlsx")
                           : operation.endsWith(QLatin1String("PDF"))      ? QStringLiteral(".pdf")
                                                                           : QStringLiteral(".bcd");
    const QString link = dir.path() + QStringLiteral("/link") + suffix;
    QVERIFY(QFile::link(theirs, link));
    const QStringList before = Names(dir.path());
    const QByteArray theirBytes = FileHash(theirs);

    QString refusal;
    try {
        if (operation == QLatin1String("backup"))
            dbfile::Backup(connection, link);
        else if (operation == QLatin1String("list as PDF"))
            exchange::WriteCompanyListPdf(link, QFont(), QStringLiteral("船东"),
                                          OneListedCompany());
        else if (operation.startsWith(QLatin1String("export")))
            exchange::ExportDirectory(connection, link,
                                      suffix == QLatin1String(".csv") ? exchange::FileFormat::Csv
                                                                      : exchange::FileFormat::Xlsx);
        else {
            QStringList arguments = {operation.section(QLatin1Char(' '), 1, 1), link};
            if (arguments.first() == QLatin1String("export"))
                arguments << QStringLiteral("--force"); // else a link to a file is taken as kept
            const ToolRun run = RunTool(dir.path(), arguments);
            QCOMPARE(run.exitCode, 1);
            refusal = run.err;
        }
    } catch (const db::Error& error) {
        refusal = error.details();
    } catch (const exchange::FileError& error) {
        QCOMPARE(int(error.kind()), int(exchange::FileError::SymbolicLink));
        refusal = QString::fromStdString(error.what());
    }
    QVERIFY2(refusal.contains(QLatin1String("symbolic link")), qPrintable(refusal));
    QCOMPARE(QFile::symLinkTarget(link), theirs);
    QCOMPARE(FileHash(theirs), theirBytes);
    QCOMPARE(Names(elsewhere.path()), dangling ? QStringList() : QStringList{"theirs"});
    QCOMPARE(Names(dir.path()), before);
}

// The file put aside and the one being made take names past links put there; the links' targets
// are never written.
void TestPrivateFiles::replacedFileIsKeptPastSymbolicLinks_data() {
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QString>("making"); // the name the new file is made under
    QTest::addColumn<QString>("kept");   // the name the old file is kept under
    QTest::newRow("restore") << QStringList{"restore"} << ".restoring"
                             << ".before-restore";
    QTest::newRow("init --force") << QStringList{"init", "--force"} << ".initializing"
                                  << ".before-init";
}

void TestPrivateFiles::replacedFileIsKeptPastSymbolicLinks() {
    QFETCH(QStringList, command);
    QFETCH(QString, making);
    QFETCH(QString, kept);
    SystemDirFixture dir;
    const QString path = dir.databasePath();
    const QString backup = dir.path() + QStringLiteral("/backup.bcd");
    {
        db::Connection connection;
        dbfile::Create(connection, path);
        dbfile::Backup(connection, backup);
        InsertCompany(connection, {{QStringLiteral("公司名称"), QStringLiteral("远洋航运")}});
    }
    QTemporaryDir elsewhere;
    QVERIFY(QFile::link(elsewhere.filePath(QStringLiteral("made")), path + making));
    QVERIFY(QFile::link(elsewhere.filePath(QStringLiteral("kept")), path + kept));
    if (command.first() == QLatin1String("restore"))
        command << backup;
    const ToolRun run = RunTool(dir.path(), command);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(Names(elsewhere.path()), QStringList());
    QVERIFY(QFileInfo(path + kept).isSymLink());
    QVERIFY2(run.err.contains(path + kept + QStringLiteral(".2")), qPrintable(run.err));
    db::Connection old;
    old.OpenFile(path + kept + QStringLiteral(".2"), dbfile::kPassword, db::FileMode::ReadOnly);
    QCOMPARE(RowCount(old), 1);
}

// Each upgrade that fails after its copy, or is cut short, is tried again at the next start: it
// finds its copy and makes no other, and what a copy cut short left goes.
void TestPrivateFiles::upgradeCopyIsMadeOnceAVersion() {
    SystemDirFixture dir;
    const QString path = dir.databasePath();
    const QString copy = path + QStringLiteral(".before-upgrade-%1").arg(schema::LatestVersion());
    db::Connection connection;
    dbfile::Create(connection, path);
    InsertCompany(connection, {{QStringLiteral("公司名称"), QStringLiteral("远洋航运")}});
    const QStringList leftovers = {copy + ".partial", copy + ".partial-wal", copy + ".partial-shm",
                                   copy + ".partial-journal", copy + ".3.partial"};
    for (const QString& leftover : leftovers) {
        QFile file(leftover);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }
    for (int attempt = 0; attempt < 3; ++attempt)
        QVERIFY_THROWS_EXCEPTION(schema::UpgradeError,
                                 schema::BringUpToDate(connection, LaterSteps(true)));
    QCOMPARE(UpgradeCopies(dir.path()), QStringList{QFileInfo(copy).fileName()});
    for (const QString& leftover : leftovers)
        QVERIFY2(!QFileInfo::exists(leftover), qPrintable(leftover));
    // A copy that no longer holds what the file holds is kept, and the next one made beside it.
    InsertCompany(connection, {{QStringLiteral("公司名称"), QStringLiteral("华通船务")}});
    schema::BringUpToDate(connection, LaterSteps(false));
    QCOMPARE(UpgradeCopies(dir.path()),
             (QStringList{QFileInfo(copy).fileName(), QFileInfo(copy).fileName() + ".2"}));
    for (const auto& [name, companies] : {std::pair{copy, 1}, std::pair{copy + ".2", 2}}) {
        db::Connection kept;
        kept.OpenFile(name, dbfile::kPassword, db::FileMode::ReadOnly);
        QCOMPARE(kept.engine().SchemaVersion(), schema::LatestVersion());
        QCOMPARE(RowCount(kept), companies);
    }
}

void TestPrivateFiles::upgradeCopyGoesPastASymbolicLink() {
    SystemDirFixture dir;
    const QString copy =
        dir.databasePath() + QStringLiteral(".before-upgrade-%1").arg(schema::LatestVersion());
    db::Connection connection;
    dbfile::Create(connection, dir.databasePath());
    QTemporaryDir elsewhere;
    QVERIFY(QFile::link(elsewhere.filePath(QStringLiteral("theirs")), copy));
    schema::BringUpToDate(connection, LaterSteps(false));
    QCOMPARE(Names(elsewhere.path()), QStringList());
    QVERIFY(QFileInfo(copy).isSymLink());
    db::Connection kept;
    kept.OpenFile(copy + QStringLiteral(".2"), dbfile::kPassword, db::FileMode::ReadOnly);
    QCOMPARE(kept.engine().SchemaVersion(), schema::LatestVersion());
}

void TestPrivateFiles::readOnlyOpenLeavesNothingBeside_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("closed by the program after a save") << "saved";
    QTest::newRow("made by the first program, opened by this one") << "first layout";
    QTest::newRow("open in another program") << "open elsewhere";
}

void TestPrivateFiles::readOnlyOpenLeavesNothingBeside() {
    QFETCH(QString, file);
    SystemDirFixture dir;
    const QString path = dir.databasePath();
    db::Connection program;
    if (file == QLatin1String("first layout")) {
        // The first program left its files with the log's mark in the header; this one gives
        // the mark up when it closes them.
        QVERIFY(QFile::copy(QStringLiteral(ORVANDEL_FIXTURES "/shipall-layout0.bcd"), path));
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    } else {
        db::Connection creator;
        dbfile::Create(creator, path);
    }
    dbfile::OpenDirectory(program, dir.connectionString());
    InsertCompany(program, {{QStringLiteral("公司名称"), QStringLiteral("远洋航运")}});
    if (file != QLatin1String("open elsewhere"))
        program.Close();
    const QStringList beside = Names(dir.path());
    const QByteArray bytes = FileHash(path);
    {
        db::Connection reader;
        reader.OpenFile(path, dbfile::kPassword, db::FileMode::ReadOnly);
        QVERIFY(RowCount(reader) > 0);
    }
    QCOMPARE(Names(dir.path()), beside);
    QCOMPARE(FileHash(path), bytes);
}

QTEST_MAIN(TestPrivateFiles)
#include "tst_privatefiles.moc"
