#pragma once

#include "exchange/DirectoryImport.h"

#include <functional>

// The import's reading of its file: the bytes, their encoding, CSV records or a workbook's sheet.
namespace exchange {

class RowChecker;

// The share of an import's work done, as a percentage that only climbs.
class ImportProgress {
public:
    explicit ImportProgress(const std::function<void(int)>& report) : report_(report) {}
    // `part` of `whole` is done of the stretch from `from` to `to` percent.
    void Done(int from, int to, qint64 part, qint64 whole);

private:
    const std::function<void(int)>& report_;
    int last_ = -1;
};

// One stretch of the import's progress.
class ProgressShare {
public:
    ProgressShare(ImportProgress& progress, int from, int to)
        : progress_(progress), from_(from), to_(to) {}
    void Done(qint64 part, qint64 whole) { progress_.Done(from_, to_, part, whole); }

private:
    ImportProgress& progress_;
    int from_;
    int to_;
};

// Whether the path names an Excel workbook (.xlsx, any case) rather than a CSV file.
bool IsWorkbook(const QString& path);

// Reads the file, a piece at a time, and hands its records to the checker: a CSV file in the
// encoding the options name or the one its bytes show, or the sheet of a workbook the options
// name. What keeps the file from being read (an encoding it does not keep to, a break of the CSV
// rules, a damaged or broken workbook) is a problem of the result. Throws FileError when the file
// cannot be opened or read.
void ReadImportFile(const QString& path, const ImportOptions& options, ImportResult& result,
                    RowChecker& checker, ProgressShare& progress);

} // namespace exchange
