/*
 * RowChecker takes the reader's records one at a time through Take. The first record is the
 * header, matched field by field to the table's columns; later records are checked only when that
 * header passed. Each row that passes every check is converted and handed to the sink, which
 * always gets Header before any Row. Problem counts every problem in the shared result, and the
 * ids seen so far are kept in idLines_ so that a repeated id can be caught.
 */
#include "exchange/ImportChecks.h"

#include "data/DbError.h"
#include "data/Recordset.h"
#include "data/ShipOwnerTable.h"
#include "exchange/CellText.h"

namespace exchange {

void RowChecker::Take(const CsvReader::Record& record) {
    if (!headerRead_) {
        headerRead_ = true;
        ReadHeader(record);
    } else if (headerGood_) {
        CheckRow(record);
    }
}
void RowChecker::Problem(int line, const QString& column, const QString& value,
                         const QString& reason) {
    ++result_.problemCount;
    // The count goes on climbing past the cap, so the result gives the true total even when the
    // list is cut short.
    if (result_.problems.size() < kMaxListedProblems)
        result_.problems.append({line, column, value, reason});
}

void RowChecker::ReadHeader(const CsvReader::Record& record) {
    const QStringList& columns = shipowner::Columns();
    QHash<int, int> seen;
    // A sheet saved with a stray empty column ends its header with empty names.
    headerFields_ = record.fields.size();
    QStringList named = record.fields;
    // Only trailing blank names are dropped. headerFields_ keeps the full width, so with
    // "id,name,," (four fields, two named) a row may have two to four fields, as long as the last
    // two are blank.
    while (!named.isEmpty() && shipowner::TrimSpaces(named.last()).isEmpty())
        named.removeLast();
    for (const QString& field : named) {
        const QString name = shipowner::TrimSpaces(field);
        int column = -1;
        // The match ignores case and the first match wins.
        for (int i = 0; i < columns.size() && column < 0; ++i)
            if (columns[i].compare(name, Qt::CaseInsensitive) == 0)
                column = i;
        if (column < 0) {
            Problem(record.line, name, QString(),
                    QStringLiteral("no such column; the columns are %1")
                        .arg(columns.join(QStringLiteral(", "))));
        } else if (seen.contains(column)) {
            Problem(record.line, name, QString(), QStringLiteral("the column is named twice"));
        } else {
            seen.insert(column, tableColumn_.size());
            if (column == 0)
                idField_ = tableColumn_.size();
        }
        // The field is appended even when unknown or repeated, which keeps tableColumn_ aligned
        // with the file's field positions; such a header fails anyway.
        tableColumn_.append(column);
    }
    // This tests every problem in the result so far, not only those the header raised.
    headerGood_ = result_.problemCount == 0;
    if (!headerGood_)
        return;
    QStringList written;
    // Id is left out, and the other fields keep file order, which is the order CheckRow appends
    // their values in.
    for (int field = 0; field < tableColumn_.size(); ++field)
        if (field != idField_)
            written.append(columns[tableColumn_[field]]);
    sink_.Header(written, idField_ >= 0);
}

void RowChecker::CheckRow(const CsvReader::Record& record) {
    const QStringList& fields = record.fields;
    if (std::all_of(fields.cbegin(), fields.cend(),
                    [](const QString& f) { return shipowner::TrimSpaces(f).isEmpty(); })) {
        ++result_.emptyRows;
        return;
    }
    // Example: header width 4 with 2 named fields gives a sized row for 2 to 4 fields, and any
    // fields past the second must be blank.
    const bool sized = fields.size() >= tableColumn_.size() && fields.size() <= headerFields_;
    if (!sized ||
        !std::all_of(fields.cbegin() + tableColumn_.size(), fields.cend(),
                     [](const QString& f) { return shipowner::TrimSpaces(f).isEmpty(); })) {
        Problem(record.line, QString(), QString(),
                sized ? QStringLiteral("a value under a column without a name")
                      : QStringLiteral("the line has %1 fields, the header %2")
                            .arg(fields.size())
                            .arg(tableColumn_.size()));
        return;
    }
    const QStringList& columns = shipowner::Columns();
    CheckedRow row{record.line, 0, {}};
    row.values.reserve(tableColumn_.size());
    bool good = true;
    for (int field = 0; field < tableColumn_.size(); ++field) {
        const int column = tableColumn_[field];
        QString text = shipowner::TrimSpaces(record.fields[field]);
        // Every field, the id included, is checked for storable characters before anything else.
        if (!Storable(record.line, columns[column], text)) {
            good = false;
            continue;
        }
        if (field == idField_) {
            // CheckId is called before `&& good`, so its problems are reported even when an
            // earlier field has failed.
            good = CheckId(record.line, text, row.id) && good;
            continue;
        }
        const bool number = shipowner::IsIntegerColumn(column);
        if (number) {
            QString reason;
            if (!WholeNumberText(text, &reason)) {
                Problem(record.line, columns[column], text, reason);
                good = false;
                continue;
            }
        } else {
            // The guard is removed before the length check, so the cap measures the text as it
            // will be stored.
            if (guardedTexts_)
                text = Unguarded(text);
            // As long as the detail screen's box takes, and no longer.
            const shipowner::Column& spec = shipowner::ColumnTable().at(column);
            if (text.size() > spec.cap) {
                // Only the first 40 characters are shown.
                Problem(record.line, columns[column], text.left(40) + QStringLiteral("…"),
                        QStringLiteral("%1 characters; a %2 holds at most %3")
                            .arg(text.size())
                            .arg(spec.meaning)
                            .arg(spec.cap));
                good = false;
                continue;
            }
        }
        try {
            // A failed field does not stop the loop, so every problem on the line is reported, but
            // the row is dropped whole if any field failed.
            row.values.append(db::ConvertForColumn(columns[column], number, text));
        } catch (const db::ConversionError&) {
            Problem(record.line, columns[column], text, QStringLiteral("not a whole number"));
            good = false;
        }
    }
    if (good)
        sink_.Row(std::move(row));
}

bool RowChecker::Storable(int line, const QString& column, const QString& text) {
    const qsizetype at = FirstCharacterXmlCannotHold(text);
    if (at < 0)
        return true;
    // The value is not shown: a terminal would take the character for a command of its own.
    Problem(line, column, QString(),
            text.at(at) == QChar(0)
                ? QStringLiteral("a NUL byte (character 0), which no text may hold")
                : QStringLiteral("character %1 of the text is %2, which no text may hold (a "
                                 "workbook could not carry it)")
                      .arg(at + 1)
                      .arg(CodePointName(text, at)));
    return false;
}

bool RowChecker::CheckId(int line, const QString& text, qint64& id) {
    // An empty id leaves id at the 0 the row starts with, which marks a new company.
    if (text.isEmpty())
        return true;
    // Only ASCII digits count, so signs, spaces and other digits are refused. toLongLong then
    // clears fits when the number overflows qint64.
    bool whole = !text.isEmpty();
    for (const QChar c : text)
        whole = whole && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    bool fits = false;
    id = whole ? text.toLongLong(&fits) : 0;
    if (!fits || id < 1 || id > kHighestImportedId) {
        Problem(line, QStringLiteral("id"), text,
                QStringLiteral("an id is empty (a new company) or a whole number from 1 to %1")
                    .arg(kHighestImportedId));
        return false;
    }
    const auto earlier = idLines_.constFind(id);
    if (earlier != idLines_.constEnd()) {
        Problem(line, QStringLiteral("id"), text,
                QStringLiteral("line %1 has the same id").arg(earlier.value()));
        return false;
    }
    // Only an id that passed is recorded, and the problem names the first line that used it.
    idLines_.insert(id, line);
    return true;
}

} // namespace exchange
