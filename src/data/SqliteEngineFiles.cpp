// The files of the embedded engine: making a new one, the log beside it, copies of it, its pages.
#include "data/SqliteEngine.h"

#include "data/DbError.h"
#include "data/SqliteStatement.h"
#include "platform/PrivateFile.h"

#include <QFile>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace db {

// Every connection to a file with a write-ahead log holds a shared lock on one byte of the
// shared-memory file beside it for as long as it is open (the engine's "dead man switch", byte
// 128). Asked before this process opens the file: closing the descriptor would drop this
// process's own locks on it.
bool SqliteEngine::OpenElsewhere(const QString& path) {
    const QByteArray shm = QFile::encodeName(path + QStringLiteral("-shm"));
    const int fd = ::open(shm.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false; // no shared memory: no one has it open with a log
    flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 128;
    lock.l_len = 1;
    const bool held = fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

// The engine would make a missing file itself, with the mode the umask leaves (often readable by
// everyone), through a symbolic link and over a file made meanwhile. Made here, the file is its
// owner's alone from its first byte; the engine gives its journal and log files the same mode.
void SqliteEngine::CreateEmpty(const QString& path) {
    QFile file;
    QString error;
    if (!platform::CreatePrivateFile(file, path, &error))
        throw Error(ErrorKind::CannotOpen, platform::NameTaken(path)
                                               ? QStringLiteral("%1 exists already").arg(path)
                                               : error);
}

void SqliteEngine::RemoveWithLogs(const QString& path) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
}

bool SqliteEngine::NothingBeside(const QString& path) {
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        if (platform::NameTaken(path + QLatin1String(suffix)))
            return false;
    return true;
}

void SqliteEngine::WriteAsNewFile(const QString& target,
                                  const std::function<void(const QString& partial)>& write) {
    if (platform::IsSymbolicLink(target))
        throw Error(
            ErrorKind::CannotOpen,
            QStringLiteral("%1 is a symbolic link; nothing is written through one").arg(target));
    if (platform::NameTaken(target))
        throw Error(ErrorKind::CannotOpen, QStringLiteral("%1 exists already").arg(target));
    const QString partial = target + QStringLiteral(".partial");
    RemoveWithLogs(partial);
    QString error;
    try {
        write(partial);
        if (platform::MoveToFreeName(partial, target, &error))
            return;
    } catch (...) {
        RemoveWithLogs(partial);
        throw;
    }
    RemoveWithLogs(partial);
    throw Error(ErrorKind::CannotOpen, error);
}

void SqliteEngine::BackUp(const QString& target) {
    WriteAsNewFile(target, [this](const QString& partial) {
        SqliteEngine copy(partial, password_, FileMode::Create, 0);
        sqlite3_backup* backup = sqlite3_backup_init(copy.handle_, "main", handle_, "main");
        if (backup == nullptr)
            ThrowSqliteError(copy.handle_, sqlite3_errcode(copy.handle_));
        int rc = SQLITE_OK;
        // A few pages at a time, so that a save elsewhere waits only a moment; a page changed
        // meanwhile makes the copy start over, so it is always one consistent state.
        while ((rc = sqlite3_backup_step(backup, 256)) == SQLITE_OK || rc == SQLITE_BUSY ||
               rc == SQLITE_LOCKED)
            if (rc != SQLITE_OK)
                sqlite3_sleep(50);
        sqlite3_backup_finish(backup);
        if (rc != SQLITE_DONE)
            ThrowSqliteError(copy.handle_, rc);
        copy.Settle();
    });
}

namespace {

// Whether a statement gives the same rows, value for value, on two connections.
bool SameRows(sqlite3* one, sqlite3* other, const QString& sql) {
    SqliteStatement left(one, sql);
    SqliteStatement right(other, sql);
    for (;;) {
        const bool more = left.Step();
        if (more != right.Step() || left.ColumnCount() != right.ColumnCount())
            return false;
        if (!more)
            return true;
        for (int column = 0; column < left.ColumnCount(); ++column)
            if (left.Column(column) != right.Column(column))
                return false;
    }
}

} // namespace

bool SqliteEngine::SameContentAs(const QString& copy) {
    try {
        SqliteEngine other(copy, password_, FileMode::ReadOnly, 0);
        if (other.SchemaVersion() != SchemaVersion() ||
            !SameRows(handle_, other.handle_,
                      QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master "
                                     "ORDER BY type, name")))
            return false;
        // Each table read in its own key's order (some have no row ids), which the same layout
        // makes the same on both.
        SqliteStatement tables(
            handle_,
            QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"));
        while (tables.Step())
            if (!SameRows(handle_, other.handle_,
                          QStringLiteral("SELECT * FROM %1")
                              .arg(QuoteIdentifier(tables.Column(0).toString()))))
                return false;
        return true;
    } catch (const Error&) {
        return false;
    }
}

void SqliteEngine::Settle() {
    // Without the write-ahead log, the file holds everything and opens read-only on its own.
    Exec(handle_, QStringLiteral("PRAGMA journal_mode=DELETE"));
}

QStringList SqliteEngine::CheckPages() {
    QStringList problems;
    try {
        // Checks every page but not the indexes against the rows.
        SqliteStatement check(handle_, QStringLiteral("PRAGMA quick_check"));
        while (check.Step()) {
            const QString line = check.Column(0).toString();
            if (line != QLatin1String("ok"))
                problems.append(QStringLiteral("the file is damaged: %1").arg(line));
        }
    } catch (const Error& error) {
        problems.append(QStringLiteral("the file is damaged: %1").arg(error.details()));
    }
    return problems;
}

} // namespace db
