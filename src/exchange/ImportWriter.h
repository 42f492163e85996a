#pragma once

#include "data/Duplicates.h"
#include "exchange/ImportChecks.h"

#include <QHash>
#include <QSet>
#include <functional>
#include <optional>

namespace db {
class Connection;
class Engine;
} // namespace db

// The import's side of the store: which new companies are likely duplicates, and the writing.
namespace exchange {

// Finds the new companies of a file that are likely duplicates of stored companies or of new
// companies on earlier lines.
class DuplicateFinder {
public:
    explicit DuplicateFinder(const QList<shipowner::NamedCompany>& stored);
    void Header(const QStringList& writtenColumns);
    // A new company's values, in the order of the written columns.
    std::optional<ImportDuplicate> Check(int line, const QVariantList& values);

private:
    QHash<shipowner::CompanyKey, qint64> storedId_;
    QHash<quint64, int> lineOf_;
    qsizetype nameField_ = -1;
    qsizetype countryField_ = -1;
};

// Counts the checked rows as added or updated, notes the likely duplicates and, when writing,
// sends the rows to the store within the caller's transaction while nothing refuses the file:
// stored companies and those with a new id as they come, those without an id at the end, so that
// the ids the store gives them come after every id in the file. A problem anywhere, or a likely
// duplicate not allowed, means the caller rolls back.
class RowWriter : public RowSink {
public:
    // `stored`: the directory's companies as they are now; `write`: whether to write, or only
    // to count and check.
    RowWriter(db::Connection& connection, const QList<shipowner::NamedCompany>& stored, bool write,
              bool allowDuplicates, ImportResult& result);

    void Header(const QStringList& writtenColumns, bool givesIds) override;
    void Row(CheckedRow&& row) override;
    bool RefusesDuplicates() const { return result_.duplicateCount > 0 && !allowDuplicates_; }
    // Writes what is still held; progress goes from 0 to the whole over the rows without an id.
    void Finish(const std::function<void(qint64, qint64)>& progress);

private:
    static constexpr qsizetype kSlice = 2000;

    void Note(const std::optional<ImportDuplicate>& duplicate);
    db::Engine& Engine();
    void FlushUpdates();
    void InsertSlice(const QStringList& columns, const QList<QVariantList>& rows);
    void FlushWithoutId();
    void FlushWithId();

    db::Connection& connection_;
    QSet<qint64> storedIds_;
    DuplicateFinder duplicates_;
    bool write_;
    bool allowDuplicates_;
    ImportResult& result_;
    QStringList columns_;
    QStringList idAndColumns_;
    QList<QVariantList> updates_;
    QList<QVariantList> withId_;
    QList<QVariantList> withoutId_;
    bool holdNew_ = true;
    bool readersDetached_ = false;
};

} // namespace exchange
