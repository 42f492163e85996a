#pragma once

#include <QFile>
#include <QString>

// Files that hold the directory's data. The key is built into the program, so whoever can read
// such a file can read the directory: each is made readable and writable by its owner only
// (mode 600, whatever the umask) by the call that creates it, so that no other user can open it
// even for a moment, and none is ever written through a symbolic link.
namespace platform {

// Whether `path` names a symbolic link, whether or not it leads anywhere.
bool IsSymbolicLink(const QString& path);

// Whether something has the name: a file, a folder, or a symbolic link (also one that leads
// nowhere, which QFileInfo::exists() takes for a free name).
bool NameTaken(const QString& path);

// The first of NAME, NAME.2, NAME.3, ... that nothing has.
QString FreeName(const QString& name);

// Creates the new file `path` (mode 600) and opens `file` on it for writing (a file opened so
// keeps no name of its own). A name that is taken, a symbolic link included, is refused: false,
// with the reason in `error`.
bool CreatePrivateFile(QFile& file, const QString& path, QString* error);

// Gives the file `from` the name `to`, which must be free: a file there, or a symbolic link
// (whose target is never written), is left as it is and the move refused.
bool MoveToFreeName(const QString& from, const QString& to, QString* error);

// A file written under a hidden temporary name beside its target, created private (above), and
// put under the target's name only by Commit(), replacing a file there; destroyed before that, it
// removes what it wrote. A target that is a symbolic link is refused.
class PrivateSaveFile {
public:
    explicit PrivateSaveFile(const QString& target);
    ~PrivateSaveFile();
    PrivateSaveFile(const PrivateSaveFile&) = delete;
    PrivateSaveFile& operator=(const PrivateSaveFile&) = delete;

    // Creates the temporary file, open for writing. False with the reason in `error`.
    bool Open(QString* error);
    // What to write to; a library that writes by name may close it and write to TemporaryPath().
    QFile& file() { return file_; }
    QString TemporaryPath() const { return temporary_; }
    // Puts what was written on disk and under the target's name. False with the reason in
    // `error`, and the temporary file removed.
    bool Commit(QString* error);

private:
    QString target_;
    QString temporary_; // a file opened on a descriptor keeps no name
    QFile file_;
    bool done_ = false;
};

} // namespace platform
