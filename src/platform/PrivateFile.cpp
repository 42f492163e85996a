#include "platform/PrivateFile.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

const QString kSymbolicLink =
    QStringLiteral("the name is a symbolic link; nothing is written through one");

QString Reason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

bool Refuse(QString* error, const QString& text) {
    if (error != nullptr)
        *error = text;
    return false;
}

// The new file at `name`, mode 600, open for writing; -errno when it cannot be made. O_EXCL
// refuses any name that is taken and, with O_NOFOLLOW, never follows a symbolic link there.
int CreateExclusive(const QByteArray& name) {
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    return fd >= 0 ? fd : -errno;
}

// Puts a file's data on disk, whoever wrote it, before it takes its name.
bool SyncToDisk(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

} // namespace

bool IsSymbolicLink(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISLNK(status.st_mode);
}

bool NameTaken(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 || errno != ENOENT;
}

QString FreeName(const QString& name) {
    QString path = name;
    for (int n = 2; NameTaken(path); ++n)
        path = QStringLiteral("%1.%2").arg(name).arg(n);
    return path;
}

bool CreatePrivateFile(QFile& file, const QString& path, QString* error) {
    const int fd = CreateExclusive(QFile::encodeName(path));
    if (fd < 0)
        return Refuse(error, QStringLiteral("cannot create %1: %2").arg(path, Reason(-fd)));
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        QFile::remove(path);
        return Refuse(error, QStringLiteral("cannot write %1").arg(path));
    }
    return true;
}

bool MoveToFreeName(const QString& from, const QString& to, QString* error) {
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) ==
        0)
        return true;
    // A file system that cannot rename without replacing: a second name, which never replaces
    // either, then the first one removed.
    if ((errno == EINVAL || errno == ENOSYS) &&
        ::link(source.constData(), target.constData()) == 0) {
        ::unlink(source.constData());
        return true;
    }
    return Refuse(error, QStringLiteral("cannot name %1 %2: %3").arg(from, to, Reason(errno)));
}

PrivateSaveFile::PrivateSaveFile(const QString& target) : target_(target) {}

PrivateSaveFile::~PrivateSaveFile() {
    if (done_ || temporary_.isEmpty())
        return;
    file_.close();
    QFile::remove(temporary_);
}

bool PrivateSaveFile::Open(QString* error) {
    if (IsSymbolicLink(target_))
        return Refuse(error, kSymbolicLink);
    const QFileInfo target(target_);
    const QString stem = QStringLiteral("%1/.%2.").arg(target.absolutePath(), target.fileName());
    for (;;) {
        const QString name = stem + QString::number(QRandomGenerator::system()->generate(), 36);
        const int fd = CreateExclusive(QFile::encodeName(name));
        if (fd == -EEXIST)
            continue;
        if (fd < 0)
            return Refuse(error, Reason(-fd));
        if (file_.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            temporary_ = name;
            return true;
        }
        ::close(fd);
        QFile::remove(name);
        return Refuse(error, file_.errorString());
    }
}

bool PrivateSaveFile::Commit(QString* error) {
    const QString& temporary = temporary_;
    const bool written = !file_.isOpen() || file_.flush();
    const QString writeError = file_.errorString();
    file_.close();
    QString reason;
    if (!written)
        reason = writeError;
    else if (!SyncToDisk(temporary))
        reason = Reason(errno);
    else if (IsSymbolicLink(target_))
        reason = kSymbolicLink;
    // rename() replaces the target in one step, so the name shows the old file or the new one; a
    // symbolic link put there meanwhile is replaced, never followed.
    else if (std::rename(QFile::encodeName(temporary).constData(),
                         QFile::encodeName(target_).constData()) != 0)
        reason = Reason(errno);
    else
        done_ = true;
    if (done_)
        return true;
    QFile::remove(temporary);
    done_ = true;
    return Refuse(error, reason);
}

} // namespace platform
