// What the import refuses before it would take more time or memory than a sound file needs, and
// what a workbook's XML cannot carry: CSV fields and lines no spreadsheet writes, workbooks damaged
// or made to exhaust the reader, and texts another program stored that XML cannot hold as they are.
#include "data/Connection.h"
#include "data/ShipOwnerTable.h"
#include "exchange/DirectoryExport.h"
#include "exchange/DirectoryImport.h"
#include "exchange/TableFile.h"
#include "exchange/XlsxReader.h"
#include "support/ImportFiles.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

class TestImportLimits : public QObject {
    Q_OBJECT
private slots:
    void csvLinesAreBounded_data();
    void csvLinesAreBounded();
    void damagedWorkbooksAreRefused_data();
    void damagedWorkbooksAreRefused();
    void workbookCarriesEveryStoredText();
};

// A field or a line that no spreadsheet writes is refused before it takes the memory it asks
// for: a gigabyte in one field, or of commas on one line, would otherwise be held whole.
void TestImportLimits::csvLinesAreBounded_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("reasonSays");

    QTest::newRow("a field of two megabytes")
        << QByteArray("公司名称\nA\n\"") + QByteArray(2 << 20, 'x') + "\"\n"
        << 3 << QStringLiteral("more than 1 MB");
    QTest::newRow("a line of 20,000 fields")
        << QByteArray("公司名称\nA\n") + QByteArray(20000, ',') + "\n"
        << 3 << QStringLiteral("more than 16384 fields");
}

void TestImportLimits::csvLinesAreBounded() {
    QFETCH(QByteArray, file);
    QFETCH(int, line);
    QFETCH(QString, reasonSays);

    SystemDirFixture dir;
    db::Connection connection;
    dir.CreateDatabase(connection);
    const QString path = QDir(dir.path()).filePath(QStringLiteral("in.csv"));
    WriteBytes(path, file);
    const exchange::ImportResult result = Import(connection, path);
    QCOMPARE(result.problemCount, 1);
    QCOMPARE(result.problems.first().line, line);
    QVERIFY2(result.problems.first().reason.contains(reasonSays),
             qPrintable(result.problems.first().reason));
    QCOMPARE(RowCount(connection), 0);
}

// Workbooks made to break the reader, or broken on the way: each is refused in words that
// name the part at fault, within a bounded time and memory (bench/workbook_attacks measures the
// full-size ones), and the directory stays as it was.
void TestImportLimits::damagedWorkbooksAreRefused_data() {
    QTest::addColumn<QString>("code"); // Python that writes the workbook, see MakeWorkbook
    QTest::addColumn<QString>("part"); // the part the refusal names; empty: none
    QTest::addColumn<QString>("reasonSays");

    const QString sheet = QStringLiteral("xl/worksheets/sheet1.xml");
    QTest::newRow("a byte flipped in the sheet's packed data")
        << QStringLiteral("handmade(path, HEADER + rows(2, 3000))\n"
                          "flip_packed_byte(path, 'xl/worksheets/sheet1.xml')\n")
        << sheet << QStringLiteral("damaged");
    QTest::newRow("a byte changed in a sheet stored unpacked")
        << QStringLiteral("handmade(path, HEADER + rows(2, 50), compression=zipfile.ZIP_STORED)\n"
                          "replace_bytes(path, b'Company 7 ', b'Company 8 ')\n")
        << sheet << QStringLiteral("checksum");
    QTest::newRow("blanks packed a thousand to one")
        << QStringLiteral("handmade(path, HEADER + ' ' * (32 << 20) + rows(2, 3))\n") << sheet
        << QStringLiteral("zip bomb");
    QTest::newRow("one cell of two megabytes")
        << QStringLiteral("handmade(path, HEADER + rows(2, 2, lambda i: "
                          "'<c t=\"inlineStr\"><is><t>' + 'a' * (2 << 20) + '</t></is></c>'))\n")
        << sheet << QStringLiteral("longer than 1 MB");
    QTest::newRow("a cell longer than a spreadsheet's")
        << QStringLiteral("handmade(path, HEADER + rows(2, 2, lambda i: "
                          "'<c t=\"inlineStr\"><is><t>' + 'a' * 40000 + '</t></is></c>'))\n")
        << sheet << QStringLiteral("more than 32767 characters");
    QTest::newRow("more shared texts than the sheet has cells")
        << QStringLiteral("handmade(path, HEADER + rows(2, 2, lambda i: "
                          "'<c t=\"s\"><v>999</v></c>'), "
                          "shared=''.join(f'<si><t>text {i}</t></si>' for i in range(1000)))\n")
        << QStringLiteral("xl/sharedStrings.xml") << QStringLiteral("more shared texts");
    QTest::newRow("values out at column XFD")
        << QStringLiteral("handmade(path, HEADER + rows(2, 200, lambda i: "
                          "f'<c r=\"XFD{i}\" t=\"inlineStr\"><is><t>x</t></is></c>'))\n")
        << QString() << QStringLiteral("row 2 has a value in column XFD");
    QTest::newRow("a sheet that promises three gigabytes")
        << QStringLiteral("handmade(path, HEADER + rows(2, 3))\n"
                          "promise_size(path, 'xl/worksheets/sheet1.xml', 3 << 30)\n")
        << sheet << QStringLiteral("would unpack to 3,221,225,472 bytes");
    QTest::newRow("an entity that stands for thousands of characters")
        << QStringLiteral("handmade(path, HEADER + rows(2, 2, lambda i: "
                          "'<c t=\"inlineStr\"><is><t>&a;&a;</t></is></c>'), "
                          "prolog='<!DOCTYPE worksheet [<!ENTITY a \"' + 'a' * 4000 + '\">]>')\n")
        << sheet << QStringLiteral("document type");
    QTest::newRow("a sheet that breaks off")
        << QStringLiteral("handmade(path, HEADER + rows(2, 3), end='')\n") << sheet
        << QStringLiteral("breaks off");
}

void TestImportLimits::damagedWorkbooksAreRefused() {
    QFETCH(QString, code);
    QFETCH(QString, part);
    QFETCH(QString, reasonSays);

    SystemDirFixture dir;
    db::Connection connection;
    dir.CreateDatabase(connection);
    InsertCompany(connection, {{"公司名称", QStringLiteral("stored")}});
    const QList<QVariantList> before = StoredRows(connection);
    const QString path = QDir(dir.path()).filePath(QStringLiteral("in.xlsx"));
    // A header row naming the company column, and rows of companies with cells made by `cell`.
    MakeWorkbook(path, QStringLiteral("HEADER = '<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>"
                                      "公司名称</t></is></c></row>'\n"
                                      "def rows(first, last, cell=lambda i: f'<c r=\"A{i}\" "
                                      "t=\"inlineStr\"><is><t>Company {i} {i * 7919 % 10007}"
                                      "</t></is></c>'):\n"
                                      "    return ''.join(f'<row r=\"{i}\">{cell(i)}</row>' "
                                      "for i in range(first, last + 1))\n") +
                           code);

    const exchange::ImportResult result = Import(connection, path);
    QVERIFY2(result.problemCount > 0, "the workbook was taken");
    const QString reason = result.problems.first().reason;
    QVERIFY2(reason.contains(part), qPrintable(reason));
    QVERIFY2(reason.contains(reasonSays), qPrintable(reason));
    QVERIFY(!result.written);
    QCOMPARE(StoredRows(connection), before);
}

// Texts that another program may have stored, which XML cannot carry as they are, go out as
// spreadsheet programs escape them and come back as stored. The import then refuses those that
// no text may hold, naming line and column, and takes the others.
void TestImportLimits::workbookCarriesEveryStoredText() {
    const QStringList texts = {QStringLiteral("A\uFFFFB"),
                               QStringLiteral("\u0001 at the start"),
                               QStringLiteral("x\uFFFE"),
                               QStringLiteral("cr\rlf\n tab\t"),
                               QStringLiteral("_x0041_, _x005F_ and _xD83D_ as typed"),
                               QStringLiteral("🚢 航运")};
    SystemDirFixture source;
    db::Connection from;
    source.CreateDatabase(from);
    for (int i = 0; i < texts.size(); ++i)
        InsertCompany(from, {{"id", i + 1}, {"公司名称", texts[i]}});
    const QString xlsx = QDir(source.path()).filePath(QStringLiteral("all.xlsx"));
    QCOMPARE(exchange::ExportDirectory(from, xlsx, exchange::FileFormat::Xlsx), texts.size());

    // Another program's XML parser takes the sheet.
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, zipfile, xml.etree.ElementTree as tree\n"
                                 "tree.fromstring(zipfile.ZipFile(sys.argv[1]).read("
                                 "'xl/worksheets/sheet1.xml'))\n"),
                  xlsx});
    QVERIFY(python.waitForFinished(60000));
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());

    QStringList readBack;
    exchange::XlsxReader::Read(
        xlsx, QString(),
        [&readBack](const exchange::XlsxReader::Record& record) {
            if (record.line > 1)
                readBack << record.fields.value(1);
        },
        [](int line, const QString&, const QString&, const QString& reason) {
            QFAIL(qPrintable(QStringLiteral("line %1: %2").arg(line).arg(reason)));
        });
    QCOMPARE(readBack, texts);

    // The same without the texts no text may hold; then an empty directory to import into.
    const QString sound = QDir(source.path()).filePath(QStringLiteral("sound.xlsx"));
    for (qint64 id = 1; id <= 3; ++id)
        from.Delete(shipowner::RecordQuery(id));
    QCOMPARE(exchange::ExportDirectory(from, sound, exchange::FileFormat::Xlsx), 3);
    for (qint64 id = 4; id <= 6; ++id)
        from.Delete(shipowner::RecordQuery(id));

    const exchange::ImportResult result = Import(from, xlsx);
    QCOMPARE(result.problemCount, 3);
    const QStringList codePoints = {QStringLiteral("U+FFFF"), QStringLiteral("U+0001"),
                                    QStringLiteral("U+FFFE")};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(result.problems[i].line, i + 2);
        QCOMPARE(result.problems[i].column, QStringLiteral("公司名称"));
        QVERIFY2(result.problems[i].reason.contains(codePoints[i]),
                 qPrintable(result.problems[i].reason));
    }
    QCOMPARE(RowCount(from), 0);
    QCOMPARE(Import(from, sound).added, 3);
    for (int id = 4; id <= 6; ++id)
        QCOMPARE(StoredValue(from, id, QStringLiteral("公司名称")).toString(), texts[id - 1]);
}

QTEST_GUILESS_MAIN(TestImportLimits)
#include "tst_importlimits.moc"
