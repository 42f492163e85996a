// The database tool: makes the directory file and fills it with demonstration companies.
#include "data/Connection.h"
#include "data/DatabaseFile.h"
#include "data/DbError.h"
#include "data/Duplicates.h"
#include "data/Engine.h"
#include "data/SearchKey.h"
#include "data/ServerConfig.h"
#include "data/ShipOwnerTable.h"
#include "exchange/DirectoryExport.h"
#include "exchange/TableFile.h"
#include "platform/Fonts.h"
#include "platform/PrivateFile.h"
#include "platform/SystemDirectory.h"
#include "tools/Counted.h"
#include "tools/DemoDirectory.h"
#include "tools/FindCommand.h"
#include "tools/HistoryCommands.h"
#include "tools/ImportCommand.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStringList>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {

// UsageText fills the %1 and %2 markers with the find command's and the history commands' own
// usage texts, so their lines appear between duplicates and backup.
const char kUsage[] =
    "usage: orvandel-db COMMAND [OPTIONS]\n"
    "\n"
    "Works on shipall.bcd in the system directory (ORVANDEL_SYSTEM_DIR, else\n"
    "$XDG_DATA_HOME/orvandel, else ~/.local/share/orvandel), or on the PostgreSQL\n"
    "server that server.conf in that directory names.\n"
    "\n"
    "commands:\n"
    "  init [--force]        create the directory and an empty directory file, or\n"
    "                        the table on the server; --force replaces them: the\n"
    "                        file is kept as shipall.bcd.before-init (refused while\n"
    "                        a program has it open); a server's N companies only\n"
    "                        with --expect-count N, backed up to the system directory\n"
    "  demo N [--seed S]     add N generated companies (same seed, same companies)\n"
    "  sysinfo PROGRAM [--force]\n"
    "                        write system.reg beside the directory file, naming\n"
    "                        PROGRAM as the system information tool of the About box\n"
    "  export FILE [--with-history-columns] [--force]\n"
    "                        write every company to FILE: FILE.csv (UTF-8 with a\n"
    "                        byte-order mark, as spreadsheet programs read it),\n"
    "                        FILE.xlsx (an Excel workbook) or FILE.pdf (a list to\n"
    "                        print: number, name, country, telephone, address);\n"
    "                        --with-history-columns adds when each company last\n"
    "                        changed (local time) and by whom; an existing FILE\n"
    "                        is replaced only with --force\n"
    "  import FILE.csv [--dry-run] [--encoding NAME] [--separator ,|;|tab]\n"
    "                  [--allow-duplicates]\n"
    "  import FILE.xlsx [--sheet NAME] [--dry-run] [--allow-duplicates]\n"
    "                        add and update companies from a CSV file or a sheet of\n"
    "                        an Excel workbook (the first, or the one --sheet names),\n"
    "                        all or nothing; the first line names the columns. Rows\n"
    "                        with no id are new companies, rows with a stored id\n"
    "                        update it. A CSV file is read as UTF-8 when it is valid\n"
    "                        UTF-8, UTF-16 by its byte-order mark, else as GB18030;\n"
    "                        --encoding names another one. Its separator is found\n"
    "                        from the first line (comma, semicolon or tab). Cells\n"
    "                        hold text or numbers (whole numbers as their digits, also\n"
    "                        as spreadsheets write them: 12,345  12000.0  1.2E+05);\n"
    "                        true/false values, errors, dates are refused. Empty\n"
    "                        rows are skipped.\n"
    "                        A new company named as a stored one or as another new\n"
    "                        one of the file, in the same country (spaces, case and\n"
    "                        full-width letters aside), is a likely duplicate: they\n"
    "                        are listed and the file is refused, unless\n"
    "                        --allow-duplicates is given.\n"
    "                        --dry-run checks and reports without writing\n"
    "  duplicates            list the groups of stored companies that are likely\n"
    "                        duplicates of each other\n"
    "%1"
    "%2"
    "  backup FILE           copy the directory, file or server, to a new directory\n"
    "                        file FILE (mode 600): consistent and encrypted, also\n"
    "                        while the program runs and saves\n"
    "  restore FILE [--expect-count N]\n"
    "                        put the companies of a backup FILE back, keeping their\n"
    "                        ids: the file replaces shipall.bcd (refused while a\n"
    "                        program has it open; the old one is kept beside it as\n"
    "                        shipall.bcd.before-restore); on a server that holds N\n"
    "                        companies only with --expect-count N, after a backup\n"
    "  check [FILE]          say what makes the directory file (or FILE, or the\n"
    "                        server) unfit: a wrong key, a missing table or column,\n"
    "                        damaged pages; exit status 0 when it is sound; then\n"
    "                        the companies whose search keys are stale\n"
    "  reindex               build every company's search key again (folded texts,\n"
    "                        pinyin), as for companies another program wrote\n"
    "  server URI            use the PostgreSQL server URI (a libpq connection string\n"
    "                        or URI, no password: the password comes from ~/.pgpass,\n"
    "                        PGPASSWORD or a service file) from now on; it is tried\n"
    "                        first, then written to server.conf\n"
    "  server --local        use the directory file again (removes server.conf)\n"
    "  where                 print the path of the directory file, or\n"
    "                        \"server URI\" when a server is in use\n"
    "  --help                show this text\n";

// The text is built on each call and turned back into UTF-8 bytes for fputs.
QByteArray UsageText() {
    return QString::fromUtf8(kUsage)
        .arg(QString::fromUtf8(findcommand::kUsage), QString::fromUtf8(historycommands::kUsage))
        .toUtf8();
}

// Status 1 is for an operation that failed; status 2 is kept for mistakes in the command line.
int Fail(const QString& message) {
    std::fprintf(stderr, "orvandel-db: %s\n", qPrintable(message));
    return 1;
}

// Prints the message and then the whole usage text on stderr, and returns status 2. OnHistory
// sends the history commands' status 2 through here as well.
int Usage(const QString& message) {
    Fail(message);
    std::fputs(UsageText().constData(), stderr);
    return 2;
}

// The file's path, or "server" and the connection string when a server is in use.
QString Where(const QString& directory) {
    // A server.conf in the system directory takes precedence over the file. This matches
    // OpenExisting, which also checks for the server first.
    if (serverconf::Exists(directory))
        return QStringLiteral("server ") + serverconf::Read(directory);
    return dbfile::PathIn(directory);
}

// The directory table exists when TableColumns returns a value. Server and InitServer use this to
// tell whether the server already holds a directory.
bool TableExists(db::Connection& connection) {
    return connection.engine().TableColumns(shipowner::kTable).has_value();
}

// Opens the directory the program would use, as the program does: the server that server.conf
// names, else the file; checked first, an older layout brought up to date.
int OpenExisting(db::Connection& connection, const QString& directory) {
    const QString path = dbfile::PathIn(directory);
    // Without server.conf, the file must already exist, so a missing file gets the init hint
    // before any open is attempted.
    if (!serverconf::Exists(directory) && !QFileInfo(path).isFile())
        return Fail(QStringLiteral("%1 does not exist; run orvandel-db init first").arg(path));
    try {
        dbfile::OpenDirectory(connection, serverconf::ConnectionStringFor(directory));
    } catch (const db::Error& error) {
        // A NotADirectory error on a server means the table has not been created, so the init hint
        // is given. On a file, the same error is rethrown, and main reports it with its details
        // and hint.
        if (error.kind() == db::ErrorKind::NotADirectory && serverconf::Exists(directory))
            return Fail(QStringLiteral("the server holds no directory yet; run orvandel-db init "
                                       "(%1)")
                            .arg(error.message()));
        throw;
    }
    // Returns 0 on success, so callers can write if (const int failed = OpenExisting(...)) and
    // pass the failure status straight on.
    return 0;
}

// Points this desk at a server after a successful connection, or back at the file.
int Server(const QString& directory, const QStringList& arguments) {
    if (arguments.size() != 1)
        return Usage(QStringLiteral("server: give one connection string or URI, or --local"));
    const QString conf = serverconf::PathIn(directory);
    if (arguments[0] == QStringLiteral("--local")) {
        // --local succeeds even when no server.conf exists.
        if (QFileInfo::exists(conf) && !QFile::remove(conf))
            return Fail(QStringLiteral("cannot remove %1").arg(conf));
        std::fprintf(stderr, "using %s\n", qPrintable(dbfile::PathIn(directory)));
        return 0;
    }
    const QString conninfo = arguments[0].trimmed();
    // Check returns the reason the connection string is refused, or an empty string when it is
    // acceptable. When it is refused, nothing is written.
    const QString refused = serverconf::Check(conninfo);
    if (!refused.isEmpty())
        return Fail(QStringLiteral("not written: %1").arg(refused));
    db::Connection connection;
    try {
        // The connection is tried before server.conf is written, so a string the server rejects
        // never becomes the desk's setting.
        connection.Open(serverconf::ServerConnectionString(conninfo), QString(), dbfile::kPassword);
    } catch (const db::Error& error) {
        return Fail(QStringLiteral("not written: the server refused the connection: %1")
                        .arg(error.message()));
    }
    QFile file(conf);
    // The system directory is created if it is missing. Truncate replaces any earlier server.conf,
    // and a failure at any step (directory, open, write or flush) gives the same "cannot write"
    // failure.
    if (!QDir().mkpath(directory) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(conninfo.toUtf8() + '\n') < 0 || !file.flush())
        return Fail(QStringLiteral("cannot write %1").arg(conf));
    std::fprintf(stderr, "wrote %s\n", qPrintable(conf));
    // A server without the table is only a notice: server.conf stays written and the status is 0.
    if (!TableExists(connection))
        std::fprintf(stderr, "the server holds no directory yet: run orvandel-db init\n");
    return 0;
}

// Negative numbers are refused: "-3" returns false, while "0" is accepted. value is assigned even
// when the text is rejected.
bool ParseCount(const QString& text, long long& value) {
    bool ok = false;
    value = text.toLongLong(&ok);
    return ok && value >= 0;
}

bool OnServer(const QString& directory) {
    return serverconf::Exists(directory);
}

// A replacement of a server directory that holds companies must name how many it deletes, as
// --expect-count N; a wrong or missing count refuses with the true one.
int RefuseUnlessCounted(qint64 held, const std::optional<qint64>& expected, const char* command) {
    // An empty server needs no count. When it holds 120 companies, --expect-count 120 lets the
    // command go on, while 119 or no count is refused with a message that names 120.
    if (held == 0 || (expected && *expected == held))
        return 0;
    return Fail(QStringLiteral("the directory on the server holds %1 companies; %2 deletes them "
                               "all only when given --expect-count %1")
                    .arg(held)
                    .arg(QLatin1String(command)));
}

// A copy of what the server held, written before it is replaced.
QString BackUpBeforeReplacing(db::Connection& connection, const QString& directory,
                              const char* what) {
    // The copy is named after the command and the current local time to the second, placed in the
    // system directory, and passed through platform::FreeName before it is written.
    const QString target = platform::FreeName(
        QStringLiteral("%1/server-before-%2-%3.bcd")
            .arg(directory, QLatin1String(what),
                 QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    // The copy is made before the caller drops or replaces anything, so if Backup throws, the
    // server data has not yet been touched.
    dbfile::Backup(connection, target);
    std::fprintf(stderr, "copied the directory on the server to %s\n", qPrintable(target));
    return target;
}

int InitServer(const QString& directory, bool force, const std::optional<qint64>& expected) {
    db::Connection connection;
    // A failure to connect throws db::Error, which main reports together with a hint for its kind.
    connection.Open(serverconf::ConnectionStringFor(directory), QString(), dbfile::kPassword);
    // With --force and an existing table, the steps are count check, backup, drop and then create.
    // The order makes sure nothing is dropped unless it was counted and copied first.
    if (force && TableExists(connection)) {
        if (const int refused =
                RefuseUnlessCounted(dbfile::CompanyCount(connection), expected, "init --force"))
            return refused;
        BackUpBeforeReplacing(connection, directory, "init");
        dbfile::DropOnServer(connection);
    }
    try {
        dbfile::CreateOnServer(connection);
    } catch (const db::Error&) {
        // Creating fails on an existing table when --force is not given, and that case gets a
        // readable message. Every other failure of CreateOnServer is rethrown to main.
        if (!force && TableExists(connection))
            return Fail(QStringLiteral("the server holds the directory already; use init --force "
                                       "to replace it"));
        throw;
    }
    std::fprintf(stderr, "created the directory on the server\n");
    return 0;
}

// Takes --expect-count N out of the arguments; false when N is not a whole number.
bool TakeExpectedCount(QStringList& arguments, std::optional<qint64>& expected) {
    // Only the first --expect-count is taken out. A second one remains, and Init refuses it as an
    // unknown option while Restore refuses it as an extra argument.
    const qsizetype at = arguments.indexOf(QStringLiteral("--expect-count"));
    if (at < 0)
        return true;
    long long count = 0;
    // A missing value, a non-number or a negative number returns false and leaves the arguments
    // unchanged.
    if (at + 1 >= arguments.size() || !ParseCount(arguments[at + 1], count))
        return false;
    expected = count;
    // The flag and its value are both removed, so the caller can check that only the arguments it
    // knows remain.
    arguments.remove(at, 2);
    return true;
}

int Init(const QString& directory, const QStringList& arguments) {
    QStringList options = arguments;
    std::optional<qint64> expected;
    if (!TakeExpectedCount(options, expected))
        return Usage(QStringLiteral("init: --expect-count takes the number of companies"));
    // --force may be repeated; every other remaining word is refused before anything is touched.
    const bool force = options.contains(QStringLiteral("--force"));
    for (const QString& option : options)
        if (option != QStringLiteral("--force"))
            return Usage(QStringLiteral("init: unknown option %1").arg(option));
    // With server.conf present, the file is never looked at; the expected count is used only on
    // this path.
    if (OnServer(directory))
        return InitServer(directory, force, expected);
    const QString path = dbfile::PathIn(directory);
    // An existing file is replaced only with --force. ReplaceWithEmpty returns the path where the
    // old file was kept, and that path is reported.
    if (QFileInfo::exists(path)) {
        if (!force)
            return Fail(
                QStringLiteral("%1 exists already; use init --force to replace it").arg(path));
        const QString kept = dbfile::ReplaceWithEmpty(path);
        std::fprintf(stderr, "created %s; the old file is %s\n", qPrintable(path),
                     qPrintable(kept));
        return 0;
    }
    // When there is no file, its parent directory is created first, because Create is given the
    // path alone.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return Fail(QStringLiteral("cannot create %1").arg(QFileInfo(path).absolutePath()));
    db::Connection connection;
    dbfile::Create(connection, path);
    std::fprintf(stderr, "created %s\n", qPrintable(path));
    return 0;
}

int Demo(const QString& directory, const QStringList& arguments) {
    long long count = 0;
    long long seed = 1;
    // The count comes first and must be a non-negative whole number; the seed defaults to 1.
    if (arguments.isEmpty() || !ParseCount(arguments[0], count))
        return Usage(QStringLiteral("demo: give the number of companies as a whole number"));
    for (int i = 1; i < arguments.size(); ++i) {
        // --seed without a valid non-negative value after it falls through to the usage error,
        // just as any other word does.
        if (arguments[i] == QStringLiteral("--seed") && i + 1 < arguments.size() &&
            ParseCount(arguments[i + 1], seed)) {
            ++i;
            continue;
        }
        return Usage(QStringLiteral("demo: unknown or incomplete option %1").arg(arguments[i]));
    }
    db::Connection connection;
    // The directory must already exist: demo never creates it, and only adds companies to what is
    // there.
    if (const int failed = OpenExisting(connection, directory))
        return failed;
    DemoDirectory demo(static_cast<std::uint64_t>(seed));
    // The callback rewrites one stderr line with each new total, and ends it with a newline when
    // the total reaches count.
    demo.AddTo(connection, count, [count](long long added) {
        std::fprintf(stderr, "\r%lld of %lld companies", added, count);
        if (added == count)
            std::fputc('\n', stderr);
    });
    std::fprintf(stderr, "added %s to %s\n", qPrintable(Counted(count, "company", "companies")),
                 qPrintable(Where(directory)));
    return 0;
}

int Export(const QString& directory, QStringList arguments) {
    // The flags are removed wherever they stand, so "export --force out.csv" leaves just
    // ["out.csv"].
    const bool lastChanges = arguments.removeAll(QStringLiteral("--with-history-columns")) > 0;
    const bool force = arguments.removeAll(QStringLiteral("--force")) > 0;
    if (arguments.size() != 1 || arguments[0].startsWith(QLatin1String("--")))
        return Usage(QStringLiteral("export: give one file name ending in .csv, .xlsx or .pdf"));
    // PDF is recognised here without case sensitivity; for a PDF, format is never set and is not
    // read.
    const bool pdf = arguments[0].endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive);
    exchange::FileFormat format;
    if (!pdf && !exchange::FormatOf(arguments[0], format))
        return Usage(
            QStringLiteral("export: %1 ends in none of .csv, .xlsx and .pdf").arg(arguments[0]));
    // The overwrite check comes before the database is opened, so a refused export touches
    // nothing.
    if (QFileInfo::exists(arguments[0]) && !force)
        return Fail(QStringLiteral("%1 exists; give --force to replace it").arg(arguments[0]));
    db::Connection connection;
    if (const int failed = OpenExisting(connection, directory))
        return failed;
    // Both branches return the number of companies written. lastChanges reaches only the CSV and
    // XLSX export; the PDF branch does not receive it.
    const qint64 count =
        pdf ? findcommand::WritePdf(connection, {}, {shipowner::kId, false}, arguments[0])
            : exchange::ExportDirectory(connection, arguments[0], format, lastChanges);
    std::fprintf(stderr, "wrote %s to %s\n", qPrintable(Counted(count, "company", "companies")),
                 qPrintable(arguments[0]));
    return 0;
}

int Find(const QString& directory, const QStringList& arguments) {
    QString error;
    const std::optional<findcommand::Request> request =
        findcommand::Parse(arguments, isatty(STDOUT_FILENO), &error);
    // Mistakes in the arguments are reported with the usage text before any database is opened.
    if (!request)
        return Usage(error);
    db::Connection connection;
    if (const int failed = OpenExisting(connection, directory))
        return failed;
    const qint64 found = findcommand::Run(connection, *request);
    // The count goes to stderr, so stdout carries only what the search printed.
    std::fprintf(stderr, "found %lld %s\n", static_cast<long long>(found),
                 found == 1 ? "company" : "companies");
    return 0;
}

// Runs one of the history commands on the directory the program would use.
int OnHistory(const QString& directory, const QStringList& arguments,
              int (*command)(db::Connection&, const QStringList&, QString*)) {
    // The directory is opened before the command checks its arguments, so a missing directory is
    // reported first.
    db::Connection connection;
    if (const int failed = OpenExisting(connection, directory))
        return failed;
    QString error;
    const int status = command(connection, arguments, &error);
    // Status 2 from a history command means its arguments were wrong, and Usage adds the full
    // usage text; 0 and 1 are passed through unchanged.
    return status == 2 ? Usage(error) : status;
}

int Import(const QString& directory, const QStringList& arguments) {
    importcommand::Request request;
    QString error;
    // The arguments are checked before the directory is opened, so mistakes in them cost no
    // connection.
    if (!importcommand::Parse(arguments, &request, &error))
        return Usage(error);
    db::Connection connection;
    if (const int failed = OpenExisting(connection, directory))
        return failed;
    // Before the file is read: an account that may only read would be refused at the end.
    if (!connection.MayWrite(shipowner::kTable))
        return Fail(QStringLiteral("%1: this account may only read the directory; importing needs "
                                   "the rights to insert, update and delete (nothing was read)")
                        .arg(connection.ServerName()));
    // The request is passed by value; Run installs the progress callback in its own copy.
    return importcommand::Run(connection, request);
}

// Each group of likely duplicates as a paragraph: one company a line, id, name and country.
int Duplicates(const QString& directory, const QStringList& arguments) {
    if (!arguments.isEmpty())
        return Usage(QStringLiteral("duplicates: takes no arguments"));
    db::Connection connection;
    if (const int failed = OpenExisting(connection, directory))
        return failed;
    const QList<QList<shipowner::NamedCompany>> groups =
        shipowner::LikelyDuplicateGroups(connection);
    if (groups.isEmpty()) {
        std::printf("no likely duplicates\n");
        return 0;
    }
    for (qsizetype group = 0; group < groups.size(); ++group) {
        // A blank line separates the groups, and none comes before the first group.
        std::printf("%s", group > 0 ? "\n" : "");
        for (const shipowner::NamedCompany& company : groups[group])
            std::printf("%lld\t%s\t%s\n", static_cast<long long>(company.id),
                        qPrintable(company.name), qPrintable(company.country));
    }
    // The number of groups goes to stderr, so stdout holds only the tab-separated company lines.
    std::fprintf(stderr, "%lld groups of likely duplicates\n",
                 static_cast<long long>(groups.size()));
    return 0;
}

int Backup(const QString& directory, const QStringList& arguments) {
    if (arguments.size() != 1 || arguments[0].startsWith(QLatin1String("--")))
        return Usage(QStringLiteral("backup: give the file to copy to"));
    db::Connection connection;
    // OpenExisting picks the server or the file, so the same call backs up whichever one is in
    // use.
    if (const int failed = OpenExisting(connection, directory))
        return failed;
    dbfile::Backup(connection, arguments[0]);
    std::fprintf(stderr, "copied %s to %s\n", qPrintable(Where(directory)),
                 qPrintable(arguments[0]));
    return 0;
}

int Restore(const QString& directory, const QStringList& arguments) {
    QStringList rest = arguments;
    std::optional<qint64> expected;
    // The count is taken out first; exactly one non-option argument, the backup file, must then
    // remain.
    if (!TakeExpectedCount(rest, expected) || rest.size() != 1 ||
        rest[0].startsWith(QLatin1String("--")))
        return Usage(QStringLiteral("restore: give one backup file, and --expect-count N to "
                                    "replace a server directory that holds N companies"));
    const QString source = rest[0];
    if (!QFileInfo(source).isFile())
        return Fail(QStringLiteral("%1 is no file").arg(source));
    // A file directory is replaced by RestoreFile without opening any connection, and
    // --expect-count has no effect on this path.
    if (!OnServer(directory)) {
        const QString path = dbfile::PathIn(directory);
        if (!QFileInfo(path).isFile())
            return Fail(QStringLiteral("%1 does not exist; run orvandel-db init first").arg(path));
        const QString kept = dbfile::RestoreFile(path, source);
        std::fprintf(stderr, "restored %s from %s; the old file is %s\n", qPrintable(path),
                     qPrintable(source), qPrintable(kept));
        return 0;
    }
    db::Connection connection;
    if (const int failed = OpenExisting(connection, directory))
        return failed;
    // The count check comes before anything is copied or replaced on the server.
    if (const int refused =
            RefuseUnlessCounted(dbfile::CompanyCount(connection), expected, "restore"))
        return refused;
    // An empty server is not copied, since RefuseUnlessCounted already let it through and there is
    // nothing to keep.
    if (dbfile::CompanyCount(connection) > 0)
        BackUpBeforeReplacing(connection, directory, "restore");
    dbfile::RestoreOnServer(connection, source);
    std::fprintf(stderr, "restored the directory on the server from %s: %lld companies\n",
                 qPrintable(source), static_cast<long long>(dbfile::CompanyCount(connection)));
    return 0;
}

// What to do about a failure, where the engine's words do not say it.
QString Hint(db::ErrorKind kind) {
    // Each hint starts with "; " so it reads on from the error details on the same line. Kinds
    // that are not listed add nothing.
    switch (kind) {
    case db::ErrorKind::PasswordMissing:
        return QStringLiteral("; the server asks for a password: put it in ~/.pgpass "
                              "(host:port:database:user:password, mode 600)");
    case db::ErrorKind::CertificateRefused:
        return QStringLiteral("; the server's certificate cannot be checked: put the office's CA "
                              "certificate at ~/.postgresql/root.crt or name it with sslrootcert= "
                              "in server.conf");
    case db::ErrorKind::AuthRefused:
        return QStringLiteral("; the server refused the login: check the user name and password");
    case db::ErrorKind::PermissionDenied:
        return QStringLiteral("; this account lacks the right to do that on the server");
    case db::ErrorKind::NewerSchema:
        return QStringLiteral("; install the newer program");
    default:
        return QString();
    }
}

// Why a file could not be opened as a directory file, in words.
QString OpenFailure(const db::Error& error) {
    // Used only by check, which opens a file itself rather than through OpenExisting.
    switch (error.kind()) {
    case db::ErrorKind::NotADirectory:
        return QStringLiteral("it is not encrypted with this program's key, or it is no database");
    case db::ErrorKind::CannotOpen:
        return QStringLiteral("it cannot be opened (not a file, or no permission)");
    default:
        return error.details();
    }
}

// Companies written by another program are still found by their characters, not yet by folding
// or pinyin: said, but no fault of the directory.
void ReportStaleKeys(db::Connection& connection, const QString& where) {
    // A directory without the search key table has nothing to report, and nothing is printed.
    if (!connection.engine().TableColumns(searchkey::kTable))
        return;
    const QList<qint64> stale = searchkey::StaleCompanies(connection);
    if (stale.isEmpty())
        return;
    QStringList ids;
    // At most ten ids are shown. With 13 stale companies, the line says 13 companies, lists the
    // first ten ids and ends with "…".
    for (const qint64 id : stale.mid(0, 10))
        ids.append(QString::number(id));
    if (stale.size() > 10)
        ids.append(QStringLiteral("…"));
    std::printf("%s: %s whose search key is stale (written by another program; found by its "
                "characters only) (id %s): orvandel-db reindex builds the keys again\n",
                qPrintable(where), qPrintable(Counted(stale.size(), "company", "companies")),
                qPrintable(ids.join(QStringLiteral(", "))));
}

int Check(const QString& directory, const QStringList& arguments) {
    if (arguments.size() > 1)
        return Usage(QStringLiteral("check: give at most one file"));
    db::Connection connection;
    QString where;
    // Without an argument and with a server in use, the server is checked. A named file is always
    // opened as a file, even while server.conf exists.
    if (arguments.isEmpty() && OnServer(directory)) {
        if (const int failed = OpenExisting(connection, directory))
            return failed;
        where = connection.ServerName();
    } else {
        where = arguments.isEmpty() ? dbfile::PathIn(directory) : arguments[0];
        // A missing path is reported directly, before the engine tries to open it.
        if (!QFileInfo::exists(where))
            return Fail(QStringLiteral("%1 does not exist").arg(where));
        // Read-only: a file that is refused is left exactly as it was.
        try {
            connection.OpenFile(where, dbfile::kPassword, db::FileMode::ReadOnly);
        } catch (const db::Error& error) {
            // OpenFailure turns the two common kinds into plain words; any other kind shows the
            // engine's details.
            return Fail(QStringLiteral("%1: %2").arg(where, OpenFailure(error)));
        }
    }
    const QList<dbfile::Problem> problems = dbfile::Problems(connection);
    for (const dbfile::Problem& problem : problems)
        std::printf("%s: %s\n", qPrintable(where), qPrintable(problem.text));
    // Any problem gives status 1 and skips the stale-key report. Stale keys never change the
    // status.
    if (!problems.isEmpty())
        return 1;
    std::printf("%s: sound, layout version %d\n", qPrintable(where),
                connection.engine().SchemaVersion());
    ReportStaleKeys(connection, where);
    return 0;
}

int Reindex(const QString& directory, const QStringList& arguments) {
    if (!arguments.isEmpty())
        return Usage(QStringLiteral("reindex: takes no arguments"));
    db::Connection connection;
    if (const int failed = OpenExisting(connection, directory))
        return failed;
    // Reindex returns the number of companies whose keys were built, and that number is reported.
    const qint64 companies = searchkey::Reindex(connection);
    std::fprintf(stderr, "built the search keys of %s\n",
                 qPrintable(Counted(companies, "company", "companies")));
    return 0;
}

// Writes the registry file that the About box reads to find the system information tool.
int SysInfo(const QString& directory, const QStringList& arguments) {
    QStringList rest = arguments;
    // --force is removed wherever it stands; exactly one non-option argument, the program, must
    // remain.
    const bool force = rest.removeAll(QStringLiteral("--force")) > 0;
    if (rest.size() != 1 || rest[0].startsWith(QLatin1String("--")))
        return Usage(QStringLiteral("sysinfo: give the path of one program"));
    // The path is made absolute, so the registry file does not depend on the directory the tool
    // ran in.
    const QString program = QFileInfo(rest[0]).absoluteFilePath();
    // The path must be both executable and a regular file, which refuses a directory even when it
    // has the execute bit.
    if (!QFileInfo(program).isExecutable() || !QFileInfo(program).isFile())
        return Fail(QStringLiteral("%1 is not a program that can be started").arg(program));
    const QString path = directory + QStringLiteral("/system.reg");
    if (QFileInfo::exists(path) && !force)
        return Fail(
            QStringLiteral("%1 exists already; use sysinfo --force to replace it").arg(path));
    // Backslashes are doubled before quotes are escaped. Doing it the other way round would double
    // the backslashes just added for the quotes. For example, C:\a"b becomes C:\\a\"b.
    QString escaped = program;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('"'), QStringLiteral("\\\""));
    QFile file(path);
    if (!QDir().mkpath(directory) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return Fail(QStringLiteral("cannot write %1").arg(path));
    file.write(QStringLiteral("Windows Registry Editor Version 5.00\n\n"
                              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Shared Tools\\MSINFO]\n"
                              "\"PATH\"=\"%1\"\n")
                   .arg(escaped)
                   .toUtf8());
    std::fprintf(stderr, "wrote %s\n", qPrintable(path));
    return 0;
}

// A PDF is drawn with the program's fonts, which need a graphical application; it draws off
// screen, so the tool still runs without a display.
std::unique_ptr<QCoreApplication> MakeApplication(int& argc, char** argv) {
    // The arguments are copied from argv by hand, because the kind of application object has to be
    // chosen before one exists to read them.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (!findcommand::WantsPdf(arguments))
        return std::make_unique<QCoreApplication>(argc, argv);
    // The platform is set before QGuiApplication is constructed, since the construction picks the
    // platform; fonts are set up only after the application exists.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    auto app = std::make_unique<QGuiApplication>(argc, argv);
    platform::SetUpFonts();
    return app;
}

} // namespace

int main(int argc, char** argv) {
    const std::unique_ptr<QCoreApplication> app = MakeApplication(argc, argv);
    // The first entry, the program's own name, is dropped, leaving the command and its arguments.
    QStringList arguments = app->arguments().mid(1);
    if (arguments.isEmpty())
        return Usage(QStringLiteral("no command given"));
    const QString command = arguments.takeFirst();
    // Help that was asked for goes to stdout with status 0; the usage text printed for a mistake
    // goes to stderr with status 2.
    if (command == QStringLiteral("--help") || command == QStringLiteral("-h")) {
        std::fputs(UsageText().constData(), stdout);
        return 0;
    }
    const QString directory = platform::SystemDirectoryPath();
    if (directory.isEmpty())
        return Fail(QStringLiteral("no system directory: set ORVANDEL_SYSTEM_DIR or HOME"));
    // Every command returns from inside the try, so only db::Error and exchange::FileError
    // escaping a command reach the handlers below. Any other exception is not caught here.
    try {
        if (command == QStringLiteral("init"))
            return Init(directory, arguments);
        if (command == QStringLiteral("demo"))
            return Demo(directory, arguments);
        if (command == QStringLiteral("export"))
            return Export(directory, arguments);
        if (command == QStringLiteral("find"))
            return Find(directory, arguments);
        if (command == QStringLiteral("history"))
            return OnHistory(directory, arguments, historycommands::History);
        if (command == QStringLiteral("restore-record"))
            return OnHistory(directory, arguments, historycommands::RestoreRecord);
        if (command == QStringLiteral("deleted"))
            return OnHistory(directory, arguments, historycommands::Deleted);
        if (command == QStringLiteral("prune-history"))
            return OnHistory(directory, arguments, historycommands::Prune);
        if (command == QStringLiteral("import"))
            return Import(directory, arguments);
        if (command == QStringLiteral("duplicates"))
            return Duplicates(directory, arguments);
        if (command == QStringLiteral("server"))
            return Server(directory, arguments);
        if (command == QStringLiteral("sysinfo"))
            return SysInfo(directory, arguments);
        if (command == QStringLiteral("backup"))
            return Backup(directory, arguments);
        if (command == QStringLiteral("restore"))
            return Restore(directory, arguments);
        if (command == QStringLiteral("check"))
            return Check(directory, arguments);
        if (command == QStringLiteral("reindex"))
            return Reindex(directory, arguments);
        // "where" with any argument does not match here and falls through to the unknown-command
        // error.
        if (command == QStringLiteral("where") && arguments.isEmpty()) {
            std::printf("%s\n", qPrintable(Where(directory)));
            return 0;
        }
    } catch (const db::Error& error) {
        // The engine's details come first, then Hint's advice for that kind of error, if it has
        // any.
        return Fail(error.details() + Hint(error.kind()));
    } catch (const exchange::FileError& error) {
        return Fail(QString::fromStdString(error.what()));
    }
    // This is reached only when no command name matched.
    return Usage(QStringLiteral("unknown command %1").arg(command));
}
