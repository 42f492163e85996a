#include "exchange/ImportWriter.h"

#include "data/Connection.h"
#include "data/Engine.h"
#include "data/ShipOwnerTable.h"

namespace exchange {

namespace {

// A file's own keys are kept as 64-bit digests, a tenth of their texts' room at a million rows;
// two keys alike by chance come once in some 10^13 such files.
constexpr size_t kDigestSeed = 0x9E3779B97F4A7C15ULL;

// A column the file leaves out is empty on a new company.
QString Text(const QVariantList& values, qsizetype field) {
    return field < 0 ? QString() : values[field].toString();
}

} // namespace

DuplicateFinder::DuplicateFinder(const QList<shipowner::NamedCompany>& stored) {
    for (const shipowner::NamedCompany& company : stored) {
        const shipowner::CompanyKey key = shipowner::KeyOf(company.name, company.country);
        if (!key.IsBlank() && !storedId_.contains(key))
            storedId_.insert(key, company.id);
    }
}

void DuplicateFinder::Header(const QStringList& writtenColumns) {
    nameField_ = writtenColumns.indexOf(shipowner::Columns()[1]);
    countryField_ = writtenColumns.indexOf(shipowner::Columns()[2]);
}

std::optional<ImportDuplicate> DuplicateFinder::Check(int line, const QVariantList& values) {
    const QString name = Text(values, nameField_);
    const QString country = Text(values, countryField_);
    const shipowner::CompanyKey key = shipowner::KeyOf(name, country);
    if (key.IsBlank())
        return std::nullopt;
    const auto stored = storedId_.constFind(key);
    if (stored != storedId_.constEnd())
        return ImportDuplicate{line, name, country, stored.value(), 0};
    const quint64 digest = qHash(key, kDigestSeed);
    const auto earlier = lineOf_.constFind(digest);
    if (earlier != lineOf_.constEnd())
        return ImportDuplicate{line, name, country, 0, earlier.value()};
    lineOf_.insert(digest, line);
    return std::nullopt;
}

RowWriter::RowWriter(db::Connection& connection, const QList<shipowner::NamedCompany>& stored,
                     bool write, bool allowDuplicates, ImportResult& result)
    : connection_(connection), duplicates_(stored), write_(write),
      allowDuplicates_(allowDuplicates), result_(result) {
    for (const shipowner::NamedCompany& company : stored)
        storedIds_.insert(company.id);
}

void RowWriter::Header(const QStringList& writtenColumns, bool givesIds) {
    // Without ids in the file no id the store gives can meet one of the file's: new companies go
    // to the store as they come, not held to the end.
    holdNew_ = givesIds;
    columns_ = writtenColumns;
    idAndColumns_ = QStringList{shipowner::kId} + columns_;
    duplicates_.Header(writtenColumns);
}

void RowWriter::Row(CheckedRow&& row) {
    const bool stored = row.id != 0 && storedIds_.contains(row.id);
    ++(stored ? result_.updated : result_.added);
    if (row.id == 0)
        Note(duplicates_.Check(row.line, row.values));
    if (!write_ || result_.problemCount > 0 || RefusesDuplicates())
        return;
    if (row.id == 0) {
        withoutId_.append(std::move(row.values));
        if (!holdNew_ && withoutId_.size() >= kSlice)
            FlushWithoutId();
    } else if (stored) {
        row.values.append(row.id);
        updates_.append(std::move(row.values));
        if (updates_.size() >= kSlice)
            FlushUpdates();
    } else {
        row.values.prepend(row.id);
        withId_.append(std::move(row.values));
        if (withId_.size() >= kSlice)
            FlushWithId();
    }
}

void RowWriter::Finish(const std::function<void(qint64, qint64)>& progress) {
    FlushUpdates();
    FlushWithId();
    for (qsizetype first = 0; first < withoutId_.size(); first += kSlice) {
        InsertSlice(columns_, withoutId_.mid(first, kSlice));
        progress(qMin(first + kSlice, withoutId_.size()), withoutId_.size());
    }
    withoutId_.clear();
}

void RowWriter::Note(const std::optional<ImportDuplicate>& duplicate) {
    if (!duplicate)
        return;
    ++result_.duplicateCount;
    if (result_.duplicates.size() < kMaxListedProblems)
        result_.duplicates.append(*duplicate);
}

db::Engine& RowWriter::Engine() {
    if (!readersDetached_) {
        connection_.DetachReaders();
        readersDetached_ = true;
    }
    return connection_.engine();
}

// Each slice's search keys are built as soon as it is written, while its pages are in the
// cache: left to the commit, they would be read back and written again from the disk.
void RowWriter::FlushUpdates() {
    // A file with nothing but ids changes nothing on the stored companies.
    if (!columns_.isEmpty() && !updates_.isEmpty()) {
        Engine().UpdateRows(shipowner::kTable, columns_, updates_, shipowner::kId);
        connection_.BuildPendingKeys();
    }
    updates_.clear();
}

void RowWriter::InsertSlice(const QStringList& columns, const QList<QVariantList>& rows) {
    Engine().InsertRows(shipowner::kTable, columns, rows, shipowner::kId);
    connection_.BuildPendingKeys();
}

void RowWriter::FlushWithoutId() {
    InsertSlice(columns_, withoutId_);
    withoutId_.clear();
}

void RowWriter::FlushWithId() {
    if (!withId_.isEmpty())
        InsertSlice(idAndColumns_, withId_);
    withId_.clear();
}

} // namespace exchange
