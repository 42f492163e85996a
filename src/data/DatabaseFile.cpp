#include "data/DatabaseFile.h"

#include "data/Connection.h"
#include "data/Engine.h"
#include "data/History.h"
#include "data/PageCheck.h"
#include "data/Query.h"
#include "data/Schema.h"
#include "data/SearchKey.h"
#include "data/ServerTriggers.h"
#include "data/ShipOwnerTable.h"
#include "data/SqliteEngine.h"
#include "data/Transaction.h"
#include "platform/PrivateFile.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <memory>
#include <unistd.h>

namespace dbfile {

QString PathIn(const QString& directory) {
    return directory + QLatin1Char('/') + kFileName;
}

void Create(db::Connection& connection, const QString& path) {
    // Only its owner reads it, as a backup: the key is the program's, not the user's.
    connection.OpenFile(path, kPassword, db::FileMode::Create);
    db::Transaction transaction(connection, db::Transaction::Begin::Immediate);
    connection.Execute(shipowner::CreateTableStatement());
    for (const QString& statement : history::FileStatements() + searchkey::FileStatements())
        connection.Execute(statement);
    connection.engine().SetSchemaVersion(schema::LatestVersion());
    transaction.commit();
}

QList<Problem> Problems(db::Connection& connection, Pages pages) {
    using db::ErrorKind;
    db::Engine& engine = connection.engine();
    QList<Problem> problems;
    try {
        const int version = engine.SchemaVersion();
        const int latest = schema::LatestVersion();
        if (version > latest)
            problems.append({ErrorKind::NewerSchema,
                             QStringLiteral("the directory has layout version %1, made by a newer "
                                            "program; this one knows versions up to %2")
                                 .arg(version)
                                 .arg(latest)});
        const std::optional<QStringList> present = engine.TableColumns(shipowner::kTable);
        if (!present) {
            problems.append(
                {ErrorKind::NotADirectory,
                 QStringLiteral("the %1 has no table %2")
                     .arg(engine.IsServer() ? QStringLiteral("server") : QStringLiteral("file"),
                          shipowner::kTable)});
        } else {
            QStringList lower;
            for (const QString& name : *present)
                lower.append(name.toLower());
            for (const shipowner::Column& column : shipowner::ColumnTable())
                if (column.since <= version && !lower.contains(column.name.toLower()))
                    problems.append(
                        {ErrorKind::NotADirectory, QStringLiteral("the table %1 has no column %2")
                                                       .arg(shipowner::kTable, column.name)});
        }
    } catch (const db::Error& error) {
        // Not a fault of the directory: the server, or this account's rights.
        if (error.kind() == ErrorKind::ServerUnreachable ||
            error.kind() == ErrorKind::PermissionDenied)
            throw;
        problems.append(
            {error.kind() == ErrorKind::Damaged ? ErrorKind::Damaged : ErrorKind::NotADirectory,
             QStringLiteral("the table %1 cannot be read: %2")
                 .arg(shipowner::kTable, error.details())});
    }
    if (pages == Pages::Checked && engine.CanCheckPages())
        for (const QString& damage : engine.CheckPages())
            problems.append({ErrorKind::Damaged, damage});
    return problems;
}

void Verify(db::Connection& connection, Pages pages) {
    const QList<Problem> problems = Problems(connection, pages);
    if (problems.isEmpty())
        return;
    QStringList texts;
    for (const Problem& problem : problems)
        texts.append(problem.text);
    throw db::Error(problems.first().kind, texts.join(QStringLiteral("; ")));
}

std::shared_ptr<PageCheck> OpenDirectory(db::Connection& connection,
                                         const QString& connectionString, PageCheckTiming timing,
                                         const std::function<void()>& beforeUpgrade) {
    connection.Open(connectionString, QString(), kPassword, -1, db::FileMode::ReadOnly);
    const bool inBackground =
        timing == PageCheckTiming::InBackground && connection.engine().CanCheckPages();
    Verify(connection, inBackground ? Pages::Skipped : Pages::Checked);
    if (!connection.engine().MayRead(shipowner::kTable))
        throw db::Error(
            db::ErrorKind::PermissionDenied,
            QStringLiteral("this account may not read the table %1").arg(shipowner::kTable));
    std::shared_ptr<PageCheck> pages;
    if (!connection.IsServer()) {
        const QString path = connection.engine().Location();
        connection.Close();
        connection.Open(connectionString, QString(), kPassword);
        if (inBackground) {
            // Nothing is committed to a file whose pages may be damaged: an upgrade below waits
            // for the check, as a save does later.
            pages = std::make_shared<PageCheck>(path, kPassword);
            connection.SetCommitGate([pages] { pages->Await(); });
        }
    }
    schema::BringUpToDate(connection, schema::DirectorySteps(), beforeUpgrade);
    return pages;
}

void CreateOnServer(db::Connection& connection) {
    db::Transaction transaction(connection);
    for (const QString& statement :
         shipowner::CreateServerTableStatements(servertriggers::DirectorySchema(connection)))
        connection.Execute(statement);
    connection.engine().SetSchemaVersion(schema::LatestVersion());
    transaction.commit();
}

void DropOnServer(db::Connection& connection) {
    db::Transaction transaction(connection);
    connection.Execute(QStringLiteral("DROP TABLE IF EXISTS ") + shipowner::kTable);
    connection.Execute(QStringLiteral("DROP TABLE IF EXISTS ") + history::kTable);
    connection.Execute(QStringLiteral("DROP TABLE IF EXISTS ") + history::kWritersTable);
    connection.Execute(QStringLiteral("DROP TABLE IF EXISTS ") + searchkey::kTable);
    connection.Execute(QStringLiteral("DROP TABLE IF EXISTS ") + db::kServerSchemaTable);
    transaction.commit();
}

namespace {

constexpr qsizetype kRowsPerBatch = 2000;

// Copies every company, ids included, from one open directory into another inside the caller's
// transaction on the target; the rows are read by one statement, so they are of one moment.
void CopyCompanies(db::Connection& from, db::Connection& to) {
    const QStringList& columns = shipowner::Columns();
    from.PrepareForQuery();
    const std::unique_ptr<db::RowStream> rows =
        from.engine().Query(db::From(shipowner::kTable).Select(columns).OrderBy(shipowner::kId));
    QList<QVariantList> batch;
    const auto flush = [&] {
        to.engine().InsertRows(shipowner::kTable, columns, batch, shipowner::kId);
        batch.clear();
    };
    while (rows->Next()) {
        QVariantList row;
        row.reserve(columns.size());
        for (int i = 0; i < columns.size(); ++i)
            row.append(rows->Value(i));
        batch.append(row);
        if (batch.size() == kRowsPerBatch)
            flush();
    }
    if (!batch.isEmpty())
        flush();
}

} // namespace

void Backup(db::Connection& connection, const QString& target) {
    db::Engine& engine = connection.engine();
    if (engine.CanBackUp()) {
        engine.BackUp(target);
        return;
    }
    db::SqliteEngine::WriteAsNewFile(target, [&connection](const QString& partial) {
        db::Connection copy;
        Create(copy, partial);
        db::Transaction transaction(copy, db::Transaction::Begin::Immediate);
        CopyCompanies(connection, copy);
        transaction.commit();
        copy.engine().Settle();
    });
}

qint64 CompanyCount(db::Connection& connection) {
    connection.PrepareForQuery();
    const std::unique_ptr<db::RowStream> count =
        connection.engine().Query(QStringLiteral("SELECT count(*) FROM ") + shipowner::kTable);
    return count->Next() ? count->Value(0).toLongLong() : 0;
}

namespace {

// A backup file, opened for reading only, checked to be a sound directory.
void OpenBackup(db::Connection& backup, const QString& source) {
    backup.OpenFile(source, kPassword, db::FileMode::ReadOnly);
    Verify(backup);
}

} // namespace

void RestoreOnServer(db::Connection& connection, const QString& source) {
    db::Connection backup;
    OpenBackup(backup, source);
    db::Transaction transaction(connection, db::Transaction::Begin::Immediate);
    connection.Execute(QStringLiteral("DELETE FROM ") + shipowner::kTable);
    CopyCompanies(backup, connection);
    transaction.commit();
}

namespace {

// Copies a file, byte for byte, to the new name `copy`: private from its first byte, where
// QFile::copy makes a file every user may read and only then gives it the source's mode; on
// disk before it is put to use.
void CopyPrivately(const QString& source, const QString& copy) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw db::Error(db::ErrorKind::CannotOpen,
                        QStringLiteral("cannot read %1: %2").arg(source, in.errorString()));
    QFile out;
    QString error;
    if (!platform::CreatePrivateFile(out, copy, &error))
        throw db::Error(db::ErrorKind::CannotOpen, error);
    bool written = true;
    while (written && !in.atEnd()) {
        const QByteArray block = in.read(1 << 20);
        written = !block.isEmpty() && out.write(block) == block.size();
    }
    written = written && out.flush() && ::fsync(out.handle()) == 0;
    if (!written) {
        error = out.errorString();
        out.close();
        QFile::remove(copy);
        throw db::Error(db::ErrorKind::CannotOpen,
                        QStringLiteral("cannot copy %1 to %2: %3").arg(source, copy, error));
    }
}

// Puts the complete directory file `replacement` in the place of the one at `path`, whose content
// is kept under the free name `kept`. Refused with an Error of kind Busy while another program
// has the file open; on any failure `replacement` goes and `path` stays as it was.
void SwapIn(const QString& path, const QString& replacement, const QString& kept) {
    auto discard = qScopeGuard([&] { db::SqliteEngine::RemoveWithLogs(replacement); });
    if (!QFileInfo(path).isFile())
        throw db::Error(db::ErrorKind::CannotOpen, QStringLiteral("%1 is no file").arg(path));
    {
        // Held alone until the files are swapped: no program opens the old file meanwhile, and
        // its log is folded into it first.
        db::Connection current;
        try {
            current.OpenFile(path, kPassword, db::FileMode::Alone);
        } catch (const db::Error& error) {
            // A file the program cannot open as its directory (what replacing it is for) is in no
            // program's hands either, as the engine made sure first: it is kept as it is, with
            // whatever log it has.
            if (error.kind() == db::ErrorKind::Busy)
                throw;
            platform::MoveToFreeName(path + QStringLiteral("-wal"), kept + QStringLiteral("-wal"),
                                     nullptr);
        }
        QString reason;
        if (!platform::MoveToFreeName(path, kept, &reason))
            throw db::Error(db::ErrorKind::CannotOpen, reason);
        if (!platform::MoveToFreeName(replacement, path, &reason)) {
            platform::MoveToFreeName(kept, path, nullptr);
            throw db::Error(db::ErrorKind::CannotOpen, reason);
        }
    }
    discard.dismiss();
    // None of the old file's log may be replayed into the new one.
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
}

} // namespace

QString RestoreFile(const QString& path, const QString& source) {
    {
        db::Connection backup;
        OpenBackup(backup, source);
    }
    const QString copy = path + QStringLiteral(".restoring");
    db::SqliteEngine::RemoveWithLogs(copy); // a restore cut short earlier
    CopyPrivately(source, copy);
    const QString kept = platform::FreeName(path + QStringLiteral(".before-restore"));
    SwapIn(path, copy, kept);
    return kept;
}

QString ReplaceWithEmpty(const QString& path) {
    const QString fresh = path + QStringLiteral(".initializing");
    db::SqliteEngine::RemoveWithLogs(fresh); // an init cut short earlier
    {
        db::Connection connection;
        Create(connection, fresh);
        connection.engine().Settle();
    }
    const QString kept = platform::FreeName(path + QStringLiteral(".before-init"));
    SwapIn(path, fresh, kept);
    return kept;
}

} // namespace dbfile
