#pragma once

// Files for the import and export tests, and what they need of the directory. Each test that
// includes this defines ORVANDEL_MAKE_WORKBOOK as the path of make_workbook.py.
#include "data/Connection.h"
#include "data/Recordset.h"
#include "data/ShipOwnerTable.h"
#include "exchange/DirectoryImport.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

// Every row, every column, as stored (null stays null), in id order.
inline QList<QVariantList> StoredRows(db::Connection& connection) {
    db::Recordset rs;
    rs.Open(QStringLiteral("select * from Orvandel order by id"), connection);
    QList<QVariantList> rows;
    for (; !rs.AtEnd(); rs.MoveNext()) {
        QVariantList row;
        for (const QString& column : shipowner::Columns())
            row << rs.Field(column);
        rows << row;
    }
    return rows;
}

inline void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

inline exchange::ImportResult Import(db::Connection& connection, const QString& path,
                                     bool dryRun = false, const QString& encoding = QString()) {
    exchange::ImportOptions options;
    options.dryRun = dryRun;
    options.encoding = encoding;
    return exchange::ImportCsv(connection, path, options);
}

// Runs Python code that writes a workbook to the path `path`: with openpyxl (`openpyxl`), or by
// hand with make_workbook.py's `handmade`, to make what openpyxl does not write.
inline void MakeWorkbook(const QString& path, const QString& code) {
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(ORVANDEL_MAKE_WORKBOOK), path, code});
    QVERIFY(python.waitForFinished(60000));
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
}

// A file of new companies (no ids) that fills more than one of the import's slices of rows.
inline QString ManyNewCompanies(const SystemDirFixture& dir) {
    const QString csv = QDir(dir.path()).filePath(QStringLiteral("many.csv"));
    QByteArray text("公司名称,Tank_No\n");
    for (int i = 0; i < 4500; ++i)
        text += "company " + QByteArray::number(i) + "," + QByteArray::number(i) + "\n";
    WriteBytes(csv, text);
    return csv;
}
