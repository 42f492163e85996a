/*
 * Writes shipowner rows to a table file through a TableWriter. ReadRows streams a query's rows by
 * column position, one reused vector at a time, to a callback that writes them and counts them.
 * The writer is committed only after every row is written, so an exception thrown mid-export never
 * reaches Commit().
 */
#include "exchange/DirectoryExport.h"

#include "data/Connection.h"
#include "data/Engine.h"
#include "data/History.h"
#include "data/Query.h"
#include "data/ShipOwnerTable.h"

#include <QHash>

namespace exchange {

namespace {

// Ids asked for in one statement when writing a screen's rows.
constexpr int kIdsPerStatement = 500;

db::Query EveryColumn() {
    return db::From(shipowner::kTable).Select(shipowner::Columns());
}

// Reads every row of a query once, by column position. An export reads each row once and
// writes nothing, so it needs none of the result set's snapshots or name look-ups.
template <typename OnRow>
void ReadRows(db::Connection& connection, const db::Query& query, OnRow onRow) {
    // The connection is prepared before the engine runs the query.
    connection.PrepareForQuery();
    const std::unique_ptr<db::RowStream> rows = connection.engine().Query(query);
    // The same vector is refilled for each row. A callback that keeps a row must copy it, as the
    // hash in ExportCompanies does.
    QVector<QVariant> row(rows->ColumnCount());
    while (rows->Next()) {
        for (int i = 0; i < row.size(); ++i)
            row[i] = rows->Value(i);
        onRow(row);
    }
}

} // namespace

std::unique_ptr<TableWriter> OpenRecordWriter(const QString& path, FileFormat format) {
    const QStringList& columns = shipowner::Columns();
    QVector<bool> integerColumns(columns.size());
    for (int i = 0; i < columns.size(); ++i)
        integerColumns[i] = shipowner::IsIntegerColumn(i);
    // The flags tell the writer, column by column, which stored columns hold integers.
    return OpenTableWriter(format, path, shipowner::kTable, columns, integerColumns);
}

qint64 ExportRecords(db::Connection& connection, const db::Query& query, TableWriter& writer) {
    qint64 written = 0;
    ReadRows(connection, query, [&](const QVector<QVariant>& row) {
        writer.WriteRow(row);
        ++written;
    });
    writer.Commit();
    return written;
}

qint64 ExportDirectory(db::Connection& connection, const QString& path, FileFormat format,
                       bool lastChanges) {
    if (!lastChanges)
        return ExportRecords(connection, EveryColumn().OrderBy(shipowner::kId),
                             *OpenRecordWriter(path, format));
    const QHash<qint64, history::LastChange> last = history::LastChanges(connection);
    const QStringList& columns = shipowner::Columns();
    // The two added columns get the default false, so neither is treated as an integer column.
    QVector<bool> integerColumns(columns.size() + 2);
    for (int i = 0; i < columns.size(); ++i)
        integerColumns[i] = shipowner::IsIntegerColumn(i);
    const std::unique_ptr<TableWriter> writer = OpenTableWriter(
        format, path, shipowner::kTable,
        columns + QStringList{QStringLiteral("last_changed_at"), QStringLiteral("last_changed_by")},
        integerColumns);
    qint64 written = 0;
    // The row is taken by value so that the two change columns can be appended to it. Its first
    // column is read as the company id to look up its last change.
    ReadRows(connection, EveryColumn().OrderBy(shipowner::kId), [&](QVector<QVariant> row) {
        const auto change = last.constFind(row[0].toLongLong());
        if (change == last.constEnd()) {
            // A company with no recorded change gets two null values, which CsvTableWriter writes
            // as empty fields.
            row << QVariant() << QVariant();
        } else {
            row << history::LocalTimeText(change->at)
                << (change->author.who.isEmpty() ? QString() : change->author.Text());
        }
        writer->WriteRow(row);
        ++written;
    });
    writer->Commit();
    return written;
}

qint64 ExportCompanies(db::Connection& connection, const QList<qint64>& ids, const QString& path,
                       FileFormat format) {
    std::unique_ptr<TableWriter> writer = OpenRecordWriter(path, format);
    qint64 written = 0;
    // The ids are asked for in chunks of 500; 1,200 ids, for example, take three statements of
    // 500, 500 and 200.
    for (qsizetype first = 0; first < ids.size(); first += kIdsPerStatement) {
        const QList<qint64> chunk = ids.mid(first, kIdsPerStatement);
        QVariantList numbers;
        for (const qint64 id : chunk)
            numbers.append(QVariant(id));
        QHash<qint64, QVector<QVariant>> rows;
        ReadRows(connection, EveryColumn().Where(shipowner::kId, db::Condition::Test::In, numbers),
                 [&rows](const QVector<QVariant>& row) { rows.insert(row[0].toLongLong(), row); });
        // Rows are written in the caller's order of ids, whatever order the store returns them in.
        // An id with no stored row is skipped, and an id given twice in a chunk is written twice.
        for (const qint64 id : chunk) {
            const auto found = rows.constFind(id);
            if (found == rows.constEnd())
                continue;
            writer->WriteRow(found.value());
            ++written;
        }
    }
    writer->Commit();
    return written;
}

} // namespace exchange
