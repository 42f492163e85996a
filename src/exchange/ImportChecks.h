#pragma once

#include "exchange/CsvReader.h"
#include "exchange/DirectoryImport.h"

#include <QHash>
#include <QVariantList>
#include <QVector>

// The import's checks of a file's header and rows, as the detail screen checks a save.
namespace exchange {

// One row of the file, checked and converted: the values of the file's columns other than id,
// in the file's order.
struct CheckedRow {
    int line;
    qint64 id; // 0: none given, a new company
    QVariantList values;
};

// What takes the checked header and rows.
class RowSink {
public:
    virtual ~RowSink() = default;
    // The stored names of the columns the rows write, id left out, in the file's order, and
    // whether the file has a column of ids.
    virtual void Header(const QStringList& writtenColumns, bool givesIds) = 0;
    virtual void Row(CheckedRow&& row) = 0;
};

// Checks the header and the rows as the reader hands them over, and passes on those that pass.
class RowChecker {
public:
    // `guardedTexts`: the file is CSV, whose export guards formula-like texts with an apostrophe.
    RowChecker(ImportResult& result, RowSink& sink, bool guardedTexts)
        : result_(result), sink_(sink), guardedTexts_(guardedTexts) {}

    void Take(const CsvReader::Record& record);
    bool SawHeader() const { return headerRead_; }
    void Problem(int line, const QString& column, const QString& value, const QString& reason);

private:
    void ReadHeader(const CsvReader::Record& record);
    void CheckRow(const CsvReader::Record& record);
    // Whether the trimmed text of a field may be stored at all, whatever its column.
    bool Storable(int line, const QString& column, const QString& text);
    bool CheckId(int line, const QString& text, qint64& id);

    ImportResult& result_;
    RowSink& sink_;
    bool guardedTexts_;
    bool headerRead_ = false;
    bool headerGood_ = false;
    QVector<int> tableColumn_;   // the table column of each named field of the file
    qsizetype headerFields_ = 0; // the header's fields, the empty names at its end included
    int idField_ = -1;
    QHash<qint64, int> idLines_;
};

} // namespace exchange
