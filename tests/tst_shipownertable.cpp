/*
 * Checks the ship-owner table helpers with no database and no application object; every check
 * compares generated text or a parameter list. ListQuery and RecordQuery are rendered by the local
 * engine as literal SQL and by the server engine as text plus bound parameters, and both must give
 * the exact shapes expected. Names that are not plain words must make either engine throw
 * db::Error. The slots also cover TrimSpaces on QString and on UTF-8 bytes, ValueText, and the
 * creation statement. Each data-driven slot pairs an X_data function that adds rows with a slot
 * that fetches one row through QFETCH.
 */
#include "data/DbError.h"
#include "data/PgEngine.h"
#include "data/ShipOwnerTable.h"
#include "data/SqliteEngine.h"

#include <QtTest>

// QtTest runs the private slots in declaration order and calls each X_data before its X.
class TestShipOwnerTable : public QObject {
    Q_OBJECT
private slots:
    void listStatement_data();
    void listStatement();
    void recordAndDeleteStatements();
    void serverStatementsCarryNoValue_data();
    void serverStatementsCarryNoValue();
    void namesThatAreNoPlainWordsAreRefused_data();
    void namesThatAreNoPlainWordsAreRefused();
    void trimSpaces_data();
    void trimSpaces();
    void valueText_data();
    void valueText();
    void schemaHasTheStoredColumnNames();
};

// Every expected statement is head plus tail; each non-empty filter puts " and  column like
// '%...%'" between them, with two spaces after "and". So an empty filter, or one that is only
// spaces, leaves head + tail.
void TestShipOwnerTable::listStatement_data() {
    QTest::addColumn<QString>("company");
    QTest::addColumn<QString>("country");
    QTest::addColumn<QString>("expected");
    const QString head =
        QStringLiteral("select 公司名称,国家,adrress,tel,id from Orvandel where 1=1 ");
    const QString tail = QStringLiteral(" order by id desc ");
    QTest::newRow("no filter") << ""
                               << "" << head + tail;
    // With both filters the company clause comes before the country clause, and the row spells out
    // the whole statement rather than composing it from head and tail.
    QTest::newRow("both filters")
        << "航运"
        << "希腊"
        << QStringLiteral("select 公司名称,国家,adrress,tel,id from Orvandel where 1=1  and  "
                          "公司名称 like '%航运%' and  国家 like '%希腊%' order by id desc ");
    QTest::newRow("company only") << "航运"
                                  << "" << head + " and  公司名称 like '%航运%'" + tail;
    QTest::newRow("country only") << ""
                                  << "希腊" << head + " and  国家 like '%希腊%'" + tail;
    // Filters made only of ASCII spaces or ideographic spaces (U+3000) count as empty after
    // trimming, so no clause is added.
    QTest::newRow("spaces only") << "   "
                                 << " " << head + tail;
    QTest::newRow("ideographic spaces only")
        << QStringLiteral("\u3000 \u3000") << "" << head + tail;
    // Trimming removes spaces only at the ends: here the leading U+3000 and the spaces on both
    // sides go, and the inner space of "Blue Star" in the next row stays.
    QTest::newRow("filter trimmed")
        << QStringLiteral("\u3000 海运 ") << "" << head + " and  公司名称 like '%海运%'" + tail;
    QTest::newRow("inner space kept") << "Blue Star"
                                      << "" << head + " and  公司名称 like '%Blue Star%'" + tail;
    // A single quote is doubled inside the literal. In the row after this one every quote is
    // doubled, so the whole input stays one literal that ends only at the closing %'.
    QTest::newRow("apostrophe doubled") << "O'Brien"
                                        << "" << head + " and  公司名称 like '%O''Brien%'" + tail;
    QTest::newRow("apostrophe cannot end the literal")
        << "x' or '1'='1"
        << "" << head + " and  公司名称 like '%x'' or ''1''=''1%'" + tail;
    // A % typed by the user is left as it is, so it works as a like wildcard.
    QTest::newRow("percent stays a wildcard")
        << "航%公司"
        << "" << head + " and  公司名称 like '%航%公司%'" + tail;
    // A tab is not one of the trimmed characters, so it reaches the literal unchanged.
    QTest::newRow("tab kept") << "\t航运"
                              << "" << head + " and  公司名称 like '%\t航运%'" + tail;
}

// Compares the exact rendered string, spaces included, so any change to the query's spacing breaks
// these rows.
void TestShipOwnerTable::listStatement() {
    QFETCH(QString, company);
    QFETCH(QString, country);
    QFETCH(QString, expected);
    QCOMPARE(db::SqliteEngine::SelectText(shipowner::ListQuery(company, country)), expected);
}

// The id is rendered as a plain integer in both select and delete text. -1 keeps its sign, 32768
// is above the 16-bit signed maximum, and 5000000000 needs more than 32 bits, so the id is carried
// as a 64-bit value.
void TestShipOwnerTable::recordAndDeleteStatements() {
    using db::SqliteEngine;
    using shipowner::RecordQuery;
    QCOMPARE(SqliteEngine::SelectText(RecordQuery(-1)),
             QStringLiteral("select * from Orvandel where id=-1"));
    QCOMPARE(SqliteEngine::SelectText(RecordQuery(42)),
             QStringLiteral("select * from Orvandel where id=42"));
    QCOMPARE(SqliteEngine::SelectText(RecordQuery(5000000000LL)),
             QStringLiteral("select * from Orvandel where id=5000000000"));
    QCOMPARE(SqliteEngine::DeleteText(RecordQuery(32768)),
             QStringLiteral("delete from Orvandel where id=32768"));
}

// On a server what the user typed travels as a bound value, never inside the statement.
void TestShipOwnerTable::serverStatementsCarryNoValue_data() {
    QTest::addColumn<QString>("company");
    QTest::addColumn<QString>("country");
    QTest::newRow("both") << "航运"
                          << "希腊";
    QTest::newRow("apostrophe") << "O'Brien"
                                << "";
    QTest::newRow("backslash and apostrophe") << "zzz\\' or 1=1 --"
                                              << "";
    QTest::newRow("dollar quote") << "$$; drop table Orvandel; $$"
                                  << "希腊";
}

// For each non-empty filter, in the order company then country, the statement text must not
// contain the filter and the parameter list gets "%filter%". An empty filter adds no parameter, so
// "O'Brien" with an empty country expects exactly ["%O'Brien%"].
void TestShipOwnerTable::serverStatementsCarryNoValue() {
    QFETCH(QString, company);
    QFETCH(QString, country);
    const db::PgEngine::Statement list =
        db::PgEngine::SelectStatement(shipowner::ListQuery(company, country), {});
    QVariantList expected;
    for (const QString& filter : {company, country}) {
        if (filter.isEmpty())
            continue;
        QVERIFY2(!list.text.contains(filter), qPrintable(list.text));
        expected.append(QLatin1Char('%') + filter + QLatin1Char('%'));
    }
    QCOMPARE(list.parameters, expected);
    const db::PgEngine::Statement removal =
        db::PgEngine::DeleteStatement(shipowner::RecordQuery(7));
    // The delete of id 7 must have no digit 7 in its text and must pass 7 as one qint64 parameter.
    QVERIFY2(!removal.text.contains(QLatin1Char('7')), qPrintable(removal.text));
    QCOMPARE(removal.parameters, QVariantList{QVariant(qint64(7))});
}

void TestShipOwnerTable::namesThatAreNoPlainWordsAreRefused_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("statement") << "id; delete from Orvandel";
    QTest::newRow("quote") << "a\"b";
    QTest::newRow("blank") << "Tank No";
    QTest::newRow("leading digit") << "1a";
    QTest::newRow("empty") << "";
}

void TestShipOwnerTable::namesThatAreNoPlainWordsAreRefused() {
    QFETCH(QString, name);
    // Each bad name is tried in three places: as a selected column, as an order-by column and as
    // the table name.
    const db::Query asColumn = db::From(shipowner::kTable).Select({name});
    const db::Query asOrder = db::From(shipowner::kTable).OrderBy(name);
    const db::Query asTable = db::From(name);
    // Both engines must throw db::Error while rendering, so no statement holding the name is ever
    // produced.
    for (const db::Query& query : {asColumn, asOrder, asTable}) {
        QVERIFY_THROWS_EXCEPTION(db::Error, db::SqliteEngine::SelectText(query));
        QVERIFY_THROWS_EXCEPTION(db::Error, db::PgEngine::SelectStatement(query, {}));
    }
    // A non-ASCII word and a word with an underscore are still accepted, and they are rendered
    // without quotes.
    QCOMPARE(
        db::SqliteEngine::SelectText(db::From(shipowner::kTable).Select({"公司名称", "Tank_No"})),
        QStringLiteral("select 公司名称,Tank_No from Orvandel"));
}

// Only the ASCII space and U+3000 are trimmed, and only at the ends. A tab or line break stops the
// trimming, so in " \t远洋 " the outer spaces go and the tab stays.
void TestShipOwnerTable::trimSpaces_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("spaces only") << "   "
                                 << "";
    QTest::newRow("both ends") << "  远洋 航运  "
                               << "远洋 航运";
    QTest::newRow("ideographic space") << QStringLiteral("\u3000远洋\u3000 ") << "远洋";
    QTest::newRow("tab and line break stay") << "\t远洋\n"
                                             << "\t远洋\n";
    QTest::newRow("space outside a tab") << " \t远洋 "
                                         << "\t远洋";
    QTest::newRow("ideographic spaces only") << QStringLiteral("\u3000 \u3000") << "";
    // U+3040 is E3 81 80 and U+7000 is E7 80 80: near U+3000 (E3 80 80) in bytes, and they stay.
    QTest::newRow("look-alike bytes stay")
        << QStringLiteral("\u3040\u3000\u7000") << QStringLiteral("\u3040\u3000\u7000");
    // Characters outside the basic plane are surrogate pairs in QString and four bytes in UTF-8.
    // Both forms must keep them whole and strip only the spaces around them.
    QTest::newRow("characters outside the basic plane")
        << QStringLiteral("\u3000\U00020000 \U0001F6A2 ")
        << QStringLiteral("\U00020000 \U0001F6A2");
}

void TestShipOwnerTable::trimSpaces() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // Both overloads must agree on every row, so a change to one needs the same change in the
    // other.
    QCOMPARE(shipowner::TrimSpaces(text), expected);
    // The same trimming on the text's UTF-8 bytes.
    const QByteArray utf8 = text.toUtf8();
    QCOMPARE(shipowner::TrimSpaces(QByteArrayView(utf8)).toByteArray(), expected.toUtf8());
}

// A null QVariant gives empty text. Integers print as bare digits with a sign, so 1234567 has no
// group separators. Strings are trimmed as in the trimSpaces rows, with the tab kept.
void TestShipOwnerTable::valueText_data() {
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("null") << QVariant() << "";
    QTest::newRow("whole number") << QVariant(qint64(25)) << "25";
    QTest::newRow("large number has no separators") << QVariant(qint64(1234567)) << "1234567";
    QTest::newRow("negative") << QVariant(qint64(-3)) << "-3";
    QTest::newRow("padded text") << QVariant(QStringLiteral("  希腊 ")) << "希腊";
    QTest::newRow("tab kept") << QVariant(QStringLiteral("\t希腊")) << "\t希腊";
}

void TestShipOwnerTable::valueText() {
    QFETCH(QVariant, value);
    QFETCH(QString, expected);
    QCOMPARE(shipowner::ValueText(value), expected);
}

// The statement must open with the id key followed by the first named column and keep the stored
// spellings adrress, Bulk_NO and Tank_No exactly, with fax directly before Tank_No. Columns() must
// list 18 names.
void TestShipOwnerTable::schemaHasTheStoredColumnNames() {
    const QString ddl = shipowner::CreateTableStatement();
    QVERIFY(ddl.startsWith(QStringLiteral(
        "CREATE TABLE Orvandel (id INTEGER PRIMARY KEY AUTOINCREMENT, 公司名称 TEXT")));
    QVERIFY(ddl.contains(QStringLiteral("adrress TEXT")));
    QVERIFY(ddl.contains(QStringLiteral("Bulk_NO INTEGER")));
    QVERIFY(ddl.contains(QStringLiteral("fax TEXT, Tank_No INTEGER")));
    QCOMPARE(shipowner::Columns().size(), 18);
}

// The slots run without an application object; only strings and variants are compared.
QTEST_APPLESS_MAIN(TestShipOwnerTable)
#include "tst_shipownertable.moc"
