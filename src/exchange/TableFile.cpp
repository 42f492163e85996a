/*
 * Maps a path's suffix to a table format, builds FileError messages, opens an export file, and
 * picks the table writer for a format. For a write failure the message looks for a cause in the
 * folder and disk before falling back to the library's text. ExportFile refuses a symbolic link
 * before opening and raises any failure to open or commit as a CannotWrite FileError.
 */
#include "exchange/TableFile.h"

#include "exchange/CsvTableWriter.h"
#include "exchange/XlsxTableWriter.h"

#include <QFileInfo>
#include <QStorageInfo>

namespace exchange {

// The suffix check ignores case. When neither suffix matches, format is left untouched and false
// is returned.
bool FormatOf(const QString& path, FileFormat& format) {
    if (path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)) {
        format = FileFormat::Csv;
        return true;
    }
    if (path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive)) {
        format = FileFormat::Xlsx;
        return true;
    }
    return false;
}

namespace {

// Why a file cannot be written, in words, where the cause can be found: the libraries' own
// texts say "Unknown error" for a full disk.
QString WriteFailureCause(const QString& path, const QString& detail) {
    const QFileInfo folder(QFileInfo(path).absolutePath());
    if (!folder.isDir())
        return QStringLiteral("the folder %1 does not exist").arg(folder.filePath());
    if (!folder.isWritable())
        return QStringLiteral("the folder %1 is not writable").arg(folder.filePath());
    const QStorageInfo storage(folder.filePath());
    // Less than 1 MiB free is taken as a full disk. When the storage info is invalid, the detail
    // given is used.
    if (storage.isValid() && storage.bytesAvailable() < (1 << 20))
        return QStringLiteral("the disk is full");
    return detail;
}

} // namespace

// Only CannotWrite looks for a cause; every kind gives a message of the form "path: text".
FileError::FileError(Kind kind, const QString& path, const QString& detail)
    : std::runtime_error(
          QStringLiteral("%1: %2")
              .arg(path, kind == CannotWrite ? WriteFailureCause(path, detail) : detail)
              .toStdString()),
      kind_(kind), path_(path) {}

ExportFile::ExportFile(const QString& path) : path_(path), file_(path) {
    QString error;
    // This is checked before opening, so nothing is written through a link.
    if (platform::IsSymbolicLink(path))
        throw FileError(FileError::SymbolicLink, path,
                        QStringLiteral("it is a symbolic link; nothing is written through one"));
    if (!file_.Open(&error))
        throw FileError(FileError::CannotWrite, path, error);
}

void ExportFile::Commit() {
    QString error;
    if (!file_.Commit(&error))
        throw FileError(FileError::CannotWrite, path_, error);
}

std::unique_ptr<TableWriter> OpenTableWriter(FileFormat format, const QString& path,
                                             const QString& sheetName, const QStringList& header,
                                             const QVector<bool>& integerColumns) {
    if (format == FileFormat::Csv)
        return std::make_unique<CsvTableWriter>(path, header);
    // Any format other than Csv gets the workbook writer, and only that writer receives
    // integerColumns.
    return std::make_unique<XlsxTableWriter>(path, sheetName, header, integerColumns);
}

} // namespace exchange
