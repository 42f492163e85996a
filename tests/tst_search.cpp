/*
 * Checks the company search against one database that initTestCase builds in a fixture directory
 * and that every test shares. Three groups of rows go in: eight sort rows marked by their fax,
 * four fleet rows tagged with kFleetCountry, and six rows whose names need folding. Each test
 * narrows its search by that mark or country, so it sees only its own group. SearchQuery results
 * are compared as ordered id lists, FleetTotalsQuery results as counts and sums, and the external
 * tool's CSV output against the screen's query. QtTest runs the slots in declared order, so tests
 * that add rows run after unknownColumnIsRefused counts the table, and they delete their rows
 * again.
 */
#include "data/CompanySearch.h"
#include "data/Connection.h"
#include "data/DatabaseFile.h"
#include "data/DbError.h"
#include "data/Recordset.h"
#include "data/ServerConfig.h"
#include "data/ShipOwnerTable.h"
#include "support/TestSupport.h"

#include <QtTest>

using shipowner::CompanySearch;
using shipowner::ListOrder;
using shipowner::NumberRange;
using Ids = QList<qint64>;
using Texts = QMap<QString, QString>;
using Numbers = QMap<QString, NumberRange>;

namespace {

// The rows the sort tests list carry this in their fax, which no sort is by.
const QString kSortMark = QStringLiteral("排序");
// Every fleet row gets this country, so a search that includes it returns exactly the four fleet
// rows.
const QString kFleetCountry = QStringLiteral("船队国");

// Each row holds one value in every column the grid can sort by; a null value is left out.
const QList<QVariant> kSortValues = {
    QStringLiteral("中远"),   QStringLiteral("banana"), QVariant(),
    QStringLiteral("阿波罗"), QStringLiteral("Banana"), QStringLiteral(""),
    QStringLiteral("北方"),   QStringLiteral("apple"),
};

// Written in as many ways as a clerk meets them; their country folds to kFoldCountry.
const QString kFoldCountry = QStringLiteral("折叠国");
// The order here fixes foldIds_ and the positions that foldedSearchFindsEachTypedForm_data
// expects. These rows are stored with the traditional country 摺疊國, not kFoldCountry, so only a
// folded search on the country reaches them.
const QStringList kFoldNames = {
    QStringLiteral("中國遠洋海運"),         // 0 traditional
    QStringLiteral("长荣海运"),             // 1 simplified
    QStringLiteral("長榮海運股份有限公司"), // 2 traditional, 長 read chang or zhang
    QStringLiteral("ＣＯＳＣＯ Shipping"),  // 3 full width
    QStringLiteral("Blue  STAR Line"),      // 4 mixed case, a run of spaces
    QStringLiteral("重庆轮船"),             // 5 重 read chong or zhong
};

// Builds a search with text conditions only and sets folded, the flag that the pinyin, width, case
// and simplified/traditional tests below depend on.
CompanySearch Folded(const Texts& texts) {
    CompanySearch search{texts, {}};
    search.folded = true;
    return search;
}

// Collects the id of each row in the order the query returns them. The tests compare these lists
// with QCOMPARE, so order counts as much as membership.
Ids Found(db::Connection& connection, const db::Query& query) {
    Ids ids;
    db::Recordset rs;
    rs.Open(query, connection, db::adOpenStatic, db::adLockReadOnly);
    for (; !rs.AtEnd(); rs.MoveNext())
        ids.append(rs.Field(shipowner::kId).toLongLong());
    return ids;
}

} // namespace

// Shared fixture. The database, the connection and the ids recorded in initTestCase stay alive for
// every slot.
class TestSearch : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void sortsByEachGridColumnBothWays_data();
    void sortsByEachGridColumnBothWays();
    void findsByEachCondition_data();
    void findsByEachCondition();
    void totalsAddUpTheFleetsFound();
    void unknownColumnIsRefused_data();
    void unknownColumnIsRefused();
    void toolFindsWhatTheScreenFinds_data();
    void toolFindsWhatTheScreenFinds();
    void emptyNumbersComeFirstAscendingLastDescending_data();
    void emptyNumbersComeFirstAscendingLastDescending();
    void foldedSearchFindsEachTypedForm_data();
    void foldedSearchFindsEachTypedForm();
    void queryScreenListMatchesCharactersOnly();
    void resultSaysHowRowsMatched();
    void keyFollowsEachSave();
    void otherProgramsRowIsStaleUntilReindex();
    void clerkWithTheReadmesGrantsBuildsKeys();

private:
    // Holds the database that the tool runs against through dir_.path(). CreateDatabase opens
    // connection_ on it.
    SystemDirFixture dir_;
    db::Connection connection_;
    Ids sortIds_;  // by kSortValues' positions
    Ids fleetIds_; // alpha, beta, gamma, delta
    Ids foldIds_;  // by kFoldNames' positions
};

// Insertion order matters. The expectations read a larger id as a newer row, and that is what
// "newest first" in the sorts below relies on.
void TestSearch::initTestCase() {
    dir_.CreateDatabase(connection_);
    for (const QVariant& value : kSortValues) {
        // The fax mark is what lets the sort tests select exactly these eight rows.
        QMap<QString, QVariant> row = {{QStringLiteral("fax"), kSortMark}};
        if (!value.isNull())
            for (const char* column : {"公司名称", "国家", "tel", "adrress"})
                row.insert(QString::fromUtf8(column), value);
        sortIds_.append(InsertCompany(connection_, row));
    }
    // Numbers are set at the range bounds. Tank_No is 5, 4, 6 and none for Delta; Tank_Dwt is
    // 500000 against 499999, which splits the "at least 500000" and "at most 499999" cases.
    const QList<QMap<QString, QVariant>> fleets = {
        {{"公司名称", "Alpha Tankers"},
         {"tel", "+30 210 555"},
         {"fax", "+30 210 556"},
         {"adrress", "Piraeus 1"},
         {"Tank_No", 5},
         {"Tank_Dwt", 500000}},
        {{"公司名称", "Beta Bulk"},
         {"tel", "+86 21 1234"},
         {"adrress", "上海 外滩 1号"},
         {"Tank_No", 4},
         {"Bulk_NO", 10},
         {"Bulk_Dwt", 600000}},
        {{"公司名称", "Gamma Gas"},
         {"tel", "+47 22"},
         {"adrress", "Oslo"},
         {"Tank_No", 6},
         {"Tank_Dwt", 499999},
         {"Gas_No", 3},
         {"Gas_Cum", 120000}},
        {{"公司名称", "Delta"}},
    };
    // Each row is taken by value so the country can be added without touching the constant list.
    for (QMap<QString, QVariant> row : fleets) {
        row.insert(QStringLiteral("国家"), kFleetCountry);
        fleetIds_.append(InsertCompany(connection_, row));
    }
    for (const QString& name : kFoldNames)
        foldIds_.append(InsertCompany(
            connection_, {{QStringLiteral("公司名称"), name}, {QStringLiteral("国家"), "摺疊國"}}));
}

// Four sortable columns in two directions give eight data rows.
void TestSearch::sortsByEachGridColumnBothWays_data() {
    QTest::addColumn<QString>("column");
    QTest::addColumn<bool>("descending");
    for (const char* column : {"公司名称", "国家", "tel", "adrress"})
        for (const bool descending : {false, true})
            QTest::addRow("%s %s", column, descending ? "descending" : "ascending")
                << QString::fromUtf8(column) << descending;
}

// Empty values first, then Chinese in pinyin order (a, bei, zhong) before Latin letters, these
// without regard to case; rows that tie are newest first either way.
void TestSearch::sortsByEachGridColumnBothWays() {
    QFETCH(QString, column);
    QFETCH(bool, descending);
    CompanySearch search;
    search.texts.insert(QStringLiteral("fax"), kSortMark);
    const Ids found = Found(connection_, shipowner::SearchQuery(search, {column, descending}));
    // Positions in kSortValues; the two bananas tie.
    const QList<QList<int>> ascending = {{2}, {5}, {3}, {6}, {0}, {7}, {4, 1}};
    // Ascending walks the groups as listed: null (2), then empty (5), 阿波罗 (3), 北方 (6), 中远 (0),
    // apple (7), then the banana tie. So a null and an empty text are distinct groups.
    Ids expected;
    for (int i = 0; i < ascending.size(); ++i) {
        // Descending reverses only the order of the groups. The members of a tie are still sorted
        // newest first below, so the bananas come out as 4 then 1 either way.
        const QList<int>& tie = ascending[descending ? ascending.size() - 1 - i : i];
        Ids newestFirst;
        for (const int position : tie)
            newestFirst.append(sortIds_[position]);
        // A larger id is the newer row, and 4 was inserted after 1, so it leads.
        std::sort(newestFirst.begin(), newestFirst.end(), std::greater<>());
        expected += newestFirst;
    }
    QCOMPARE(found, expected);
}

void TestSearch::findsByEachCondition_data() {
    QTest::addColumn<Texts>("texts");
    QTest::addColumn<Numbers>("numbers");
    QTest::addColumn<QList<int>>("expected"); // alpha 0, beta 1, gamma 2, delta 3
    const QString tankers = QStringLiteral("Tank_No");
    // Expected positions are listed in ascending fleet order. The test prepends them, which turns
    // them into newest first.
    QTest::newRow("nothing asked") << Texts() << Numbers() << QList<int>{0, 1, 2, 3};
    QTest::newRow("blank texts ask nothing")
        << Texts{{"tel", " "}, {"fax", ""}} << Numbers() << QList<int>{0, 1, 2, 3};
    QTest::newRow("name, any case") << Texts{{"公司名称", "ALPHA"}} << Numbers() << QList<int>{0};
    QTest::newRow("telephone") << Texts{{"tel", "+30"}} << Numbers() << QList<int>{0};
    QTest::newRow("fax") << Texts{{"fax", "556"}} << Numbers() << QList<int>{0};
    QTest::newRow("address") << Texts{{"adrress", "外滩"}} << Numbers() << QList<int>{1};
    // Tank_No of at least 5: alpha at 5 is taken at the bound, gamma at 6 is taken, beta at 4 is
    // not, and delta has no figure.
    QTest::newRow("at least, bound included")
        << Texts() << Numbers{{tankers, {5, std::nullopt}}} << QList<int>{0, 2};
    // Tank_No of at most 4: beta at 4, plus delta, whose missing figure is treated as zero.
    QTest::newRow("at most, no figure counts as none")
        << Texts() << Numbers{{tankers, {std::nullopt, 4}}} << QList<int>{1, 3};
    QTest::newRow("both bounds the same") << Texts() << Numbers{{tankers, {5, 5}}} << QList<int>{0};
    QTest::newRow("no row in range") << Texts() << Numbers{{tankers, {7, 9}}} << QList<int>{};
    QTest::newRow("tonnage") << Texts()
                             << Numbers{{QStringLiteral("Tank_Dwt"), {500000, std::nullopt}}}
                             << QList<int>{0};
    // Alpha has Tank_No 5 but its Tank_Dwt of 500000 exceeds 499999. Only gamma at 499999 meets
    // both ranges.
    QTest::newRow("two ranges") << Texts()
                                << Numbers{{tankers, {5, std::nullopt}},
                                           {"Tank_Dwt", {std::nullopt, 499999}}}
                                << QList<int>{2};
    // Alpha and beta both have a "1" in their address, but only beta's Bulk_Dwt of 600000 reaches
    // 500000.
    QTest::newRow("text and range")
        << Texts{{"adrress", "1"}} << Numbers{{"Bulk_Dwt", {500000, std::nullopt}}}
        << QList<int>{1};
    // "gas" matches Gamma Gas without regard to case, and Gas_Cum 120000 sits on both bounds.
    QTest::newRow("gas capacity") << Texts{{"公司名称", "gas"}}
                                  << Numbers{{"Gas_Cum", {120000, 120000}}} << QList<int>{2};
}

void TestSearch::findsByEachCondition() {
    QFETCH(Texts, texts);
    QFETCH(Numbers, numbers);
    QFETCH(QList<int>, expected);
    CompanySearch search{texts, numbers};
    // The fleet country is added so that the sort and fold rows never enter the result.
    search.texts.insert(QStringLiteral("国家"), kFleetCountry);
    Ids expectedIds;
    for (const int row : expected)
        expectedIds.prepend(fleetIds_[row]); // newest first
    QCOMPARE(Found(connection_, shipowner::SearchQuery(search)), expectedIds);
}

// Tank_No of at least 4 takes alpha, beta and gamma. Totals hold the company count first, then one
// sum per FleetColumns entry in that order: Tank_No 5+4+6=15, Tank_Dwt 500000+499999=999999, and
// Bulk_Dwt 600000 from beta alone.
void TestSearch::totalsAddUpTheFleetsFound() {
    CompanySearch search;
    search.texts.insert(QStringLiteral("国家"), kFleetCountry);
    search.numbers.insert(QStringLiteral("Tank_No"), {4, std::nullopt});
    const QList<qint64> totals = connection_.Totals(shipowner::FleetTotalsQuery(search));
    const QStringList fleet = shipowner::FleetColumns();
    QCOMPARE(totals.size(), fleet.size() + 1);
    QCOMPARE(totals[0], 3);
    QCOMPARE(totals[1 + fleet.indexOf(QStringLiteral("Tank_No"))], 15);
    QCOMPARE(totals[1 + fleet.indexOf(QStringLiteral("Tank_Dwt"))], 999999);
    QCOMPARE(totals[1 + fleet.indexOf(QStringLiteral("Bulk_Dwt"))], 600000);
    QCOMPARE(totals[1 + fleet.indexOf(QStringLiteral("Other_No"))], 0);
    search.texts.insert(QStringLiteral("公司名称"), QStringLiteral("nobody"));
    // value(0, -1) gives -1 for an empty list, so the check fails both when the count is missing
    // and when it is nonzero.
    QCOMPARE(connection_.Totals(shipowner::FleetTotalsQuery(search)).value(0, -1), 0);
}

// Each case names one column that the search must not accept. The last is an order string that
// names no column and carries a second statement.
void TestSearch::unknownColumnIsRefused_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("order");
    QTest::newRow("text test on a number") << "Tank_No"
                                           << ""
                                           << "";
    QTest::newRow("range on a text") << ""
                                     << "tel"
                                     << "";
    QTest::newRow("no such column") << "note"
                                    << ""
                                    << "";
    QTest::newRow("order by no column") << ""
                                        << ""
                                        << "id; drop table Orvandel";
}

void TestSearch::unknownColumnIsRefused() {
    QFETCH(QString, text);
    QFETCH(QString, number);
    QFETCH(QString, order);
    CompanySearch search;
    if (!text.isEmpty())
        search.texts.insert(text, QStringLiteral("1"));
    if (!number.isEmpty())
        search.numbers.insert(number, {1, std::nullopt});
    try {
        // Building the query is expected to throw db::Error of kind Misuse before anything runs.
        shipowner::SearchQuery(search, {order, false});
        QFAIL("the search was taken");
    } catch (const db::Error& error) {
        QCOMPARE(int(error.kind()), int(db::ErrorKind::Misuse));
    }
    // 8 sort rows, 4 fleet rows and 6 fold rows make 18. An unchanged count shows the refused
    // order text executed nothing.
    QCOMPARE(RowCount(connection_), qint64(kSortValues.size() + 4 + kFoldNames.size()));
}

void TestSearch::toolFindsWhatTheScreenFinds_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Texts>("texts");
    QTest::addColumn<Numbers>("numbers");
    QTest::addColumn<QString>("sortColumn");
    QTest::addColumn<bool>("descending");
    // The tool's arguments differ from the screen's search in form. "tank_no" is lower case,
    // "name" stands for 公司名称, and ":desc" selects descending. Each case pairs them with the
    // equivalent CompanySearch.
    QTest::newRow("fleet range, newest first")
        << QStringList{"--country", kFleetCountry, "--min", "tank_no=4", "--max", "Tank_No=5"}
        << Texts{{"国家", kFleetCountry}} << Numbers{{"Tank_No", {4, 5}}} << QString() << false;
    QTest::newRow("text conditions, sorted by name")
        << QStringList{"--address", "1", "--tel", "+", "--sort", "name"}
        << Texts{{"adrress", "1"}, {"tel", "+"}} << Numbers() << QStringLiteral("公司名称")
        << false;
    QTest::newRow("sorted by telephone, descending")
        << QStringList{"--fax", kSortMark, "--sort", "tel:desc"} << Texts{{"fax", kSortMark}}
        << Numbers() << QStringLiteral("tel") << true;
}

// The tool prints the companies found as CSV to a pipe, the id in the first column.
void TestSearch::toolFindsWhatTheScreenFinds() {
    QFETCH(QStringList, arguments);
    QFETCH(Texts, texts);
    QFETCH(Numbers, numbers);
    QFETCH(QString, sortColumn);
    QFETCH(bool, descending);
    const ToolRun run = RunTool(dir_.path(), QStringList{"find"} + arguments);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(!lines.isEmpty());
    QVERIFY2(lines.takeFirst().startsWith(QStringLiteral("id,")), qPrintable(run.out));
    Ids printed;
    for (const QString& line : lines)
        printed.append(line.section(QLatin1Char(','), 0, 0).toLongLong());
    CompanySearch search{texts, numbers};
    // The expectation uses a folded search, because the tool's results are compared with that
    // form.
    search.folded = true;
    const Ids expected =
        Found(connection_, shipowner::SearchQuery(search, {sortColumn, descending}));
    // Guards against both sides finding nothing and comparing equal.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(printed, expected);
}

void TestSearch::emptyNumbersComeFirstAscendingLastDescending_data() {
    QTest::addColumn<QString>("column");
    QTest::addColumn<bool>("descending");
    QTest::addColumn<QList<int>>("expected"); // positions in fleetIds_
    // Tank_No: alpha 5, beta 4, gamma 6, delta empty. Gas_Cum: only gamma has one; the empty
    // ones tie, newest first.
    QTest::newRow("Tank_No ascending") << "Tank_No" << false << QList<int>{3, 1, 0, 2};
    // Tank_No ascending puts delta (empty) first, then beta 4, alpha 5 and gamma 6. Descending
    // reverses that, so the empty row comes last.
    QTest::newRow("Tank_No descending") << "Tank_No" << true << QList<int>{2, 0, 1, 3};
    QTest::newRow("Gas_Cum ascending") << "Gas_Cum" << false << QList<int>{3, 1, 0, 2};
    // Alpha, beta and delta have no Gas_Cum and tie, ordered newest first: delta, beta, alpha.
    // Gamma comes after them ascending and before them descending.
    QTest::newRow("Gas_Cum descending") << "Gas_Cum" << true << QList<int>{2, 3, 1, 0};
}

// As a text column's, whatever the engine: the screen's sort and the tool's.
void TestSearch::emptyNumbersComeFirstAscendingLastDescending() {
    QFETCH(QString, column);
    QFETCH(bool, descending);
    QFETCH(QList<int>, expected);
    Ids ids;
    for (const int position : expected)
        ids.append(fleetIds_[position]);
    const CompanySearch search{Texts{{"国家", kFleetCountry}}, {}};
    QCOMPARE(Found(connection_, shipowner::SearchQuery(search, {column, descending})), ids);
    // The same order must come from the tool, with the sort given as the column name plus an
    // optional ":desc".
    const ToolRun run =
        RunTool(dir_.path(), {"find", "--country", kFleetCountry, "--sort",
                              column + (descending ? QStringLiteral(":desc") : QString())});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(!lines.isEmpty() && lines.takeFirst().startsWith(QStringLiteral("id,")),
             qPrintable(run.out));
    Ids printed;
    for (const QString& line : lines)
        printed.append(line.section(QLatin1Char(','), 0, 0).toLongLong());
    QCOMPARE(printed, ids);
}

void TestSearch::foldedSearchFindsEachTypedForm_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QList<int>>("expected"); // positions in kFoldNames
    QTest::newRow("simplified finds traditional") << "中国远洋" << QList<int>{0};
    QTest::newRow("simplified finds both") << "长荣" << QList<int>{1, 2};
    QTest::newRow("traditional finds both") << "長榮" << QList<int>{1, 2};
    QTest::newRow("half width finds full") << "cosco" << QList<int>{3};
    QTest::newRow("full width finds full") << "ＣＯＳＣＯ" << QList<int>{3};
    QTest::newRow("case and spaces") << "blue star" << QList<int>{4};
    QTest::newRow("initials") << "zgyy" << QList<int>{0};
    // 海运 and 海運 appear in rows 0, 1 and 2, so their initials "hy" match all three.
    QTest::newRow("initials of a run") << "hy" << QList<int>{0, 1, 2};
    QTest::newRow("syllables") << "changrong" << QList<int>{1, 2};
    QTest::newRow("other reading") << "zhangrong" << QList<int>{1, 2};
    QTest::newRow("initials, either reading") << "cr" << QList<int>{1, 2};
    QTest::newRow("chongqing") << "chongqing" << QList<int>{5};
    QTest::newRow("zhongqing") << "zhongqing" << QList<int>{5};
    QTest::newRow("typed boundary") << "zhong'qing" << QList<int>{5};
    QTest::newRow("syllables of a run") << "haiyun" << QList<int>{0, 1, 2};
    // "aiyun" starts inside the syllable hai and finds nothing.
    QTest::newRow("not at a syllable's start") << "aiyun" << QList<int>{};
    QTest::newRow("characters are not read as pinyin") << "中国yy" << QList<int>{};
    QTest::newRow("a wildcard stays one") << "长%运" << QList<int>{1, 2};
}

// Every typed form finds exactly its rows, on both engines; the country is typed simplified and
// stored traditional.
void TestSearch::foldedSearchFindsEachTypedForm() {
    QFETCH(QString, name);
    QFETCH(QList<int>, expected);
    Ids expectedIds;
    // Positions are ascending, so prepending yields the newest-first order the query returns.
    for (const int position : expected)
        expectedIds.prepend(foldIds_[position]); // newest first
    // kFoldCountry is the simplified form of the stored 摺疊國, so the country itself must fold to
    // match.
    const CompanySearch search = Folded({{"公司名称", name}, {"国家", kFoldCountry}});
    QCOMPARE(Found(connection_, shipowner::SearchQuery(search)), expectedIds);
}

// The query screen's list keeps its statement and finds what it always found: characters.
void TestSearch::queryScreenListMatchesCharactersOnly() {
    // The list query matches only the simplified characters as stored: row 1, not the traditional
    // row 2. Pinyin finds nothing there.
    QCOMPARE(Found(connection_, shipowner::ListQuery(QStringLiteral("长荣"), QString())),
             Ids{foldIds_[1]});
    QCOMPARE(Found(connection_, shipowner::ListQuery(QStringLiteral("changrong"), QString())),
             Ids());
}

void TestSearch::resultSaysHowRowsMatched() {
    // Runs a folded FleetTotalsQuery and lets MatchKindsOf split the totals by how the rows
    // matched.
    const auto kinds = [&](const QString& name) {
        return shipowner::MatchKindsOf(connection_.Totals(
            shipowner::FleetTotalsQuery(Folded({{"公司名称", name}, {"国家", kFoldCountry}}))));
    };
    // The country is stored traditional: every row needs folding for it.
    shipowner::MatchKinds found = kinds(QStringLiteral("长荣"));
    QCOMPARE(found.characters, 0);
    QCOMPARE(found.folding, 2);
    QCOMPARE(found.pinyin, 0);
    // When the name matches only through pinyin, both rows count under pinyin and none under
    // folding, even though their country still needed folding.
    found = kinds(QStringLiteral("rong"));
    QCOMPARE(found.folding, 0);
    QCOMPARE(found.pinyin, 2);
    // The country is typed as stored, so only the name decides. 長榮 matches row 2's characters
    // directly, while row 1 (长荣) is reached by folding.
    const QList<qint64> totals = connection_.Totals(shipowner::FleetTotalsQuery(
        Folded({{"公司名称", QStringLiteral("長榮")}, {"国家", QStringLiteral("摺疊國")}})));
    found = shipowner::MatchKindsOf(totals);
    QCOMPARE(found.characters, 1);
    QCOMPARE(found.folding, 1);
    QCOMPARE(found.pinyin, 0);
}

// A save through the program builds the new key in its own transaction: the old name's pinyin
// no longer finds the company, the new one does.
void TestSearch::keyFollowsEachSave() {
    const qint64 id = InsertCompany(connection_, {{QStringLiteral("公司名称"), "招商轮船"},
                                                  {QStringLiteral("国家"), kFoldCountry}});
    const auto found = [&](const QString& name) {
        return Found(connection_,
                     shipowner::SearchQuery(Folded({{"公司名称", name}, {"国家", kFoldCountry}})))
            .contains(id);
    };
    // zslc are the initials of 招商轮船, so the key built at insert already serves pinyin searches.
    QVERIFY(found(QStringLiteral("zslc")));
    db::Recordset rs;
    // A keyset recordset under a pessimistic lock is opened on the single row so that SetField and
    // Update can write it back.
    rs.Open(shipowner::RecordQuery(id), connection_, db::adOpenKeyset, db::adLockPessimistic);
    rs.SetField(QStringLiteral("公司名称"), QStringLiteral("華夏航運"));
    rs.Update();
    // After the rename the old initials no longer find the row, while the new name's pinyin and
    // simplified form do.
    QVERIFY(!found(QStringLiteral("zslc")));
    QVERIFY(found(QStringLiteral("huaxia")));
    QVERIFY(found(QStringLiteral("华夏")));
    // Removing the row also takes it out of search, and keeps later tests on the fixture rows
    // alone.
    connection_.Delete(shipowner::RecordQuery(id));
    QVERIFY(!found(QStringLiteral("huaxia")));
}

// Another program's row has a stale key: found by its characters only, reported by check, and
// found by pinyin after reindex.
void TestSearch::otherProgramsRowIsStaleUntilReindex() {
    // An empty string means the statement ran. The row is written with a fixed id and without the
    // program, so no search key is built for it.
    const QString failed = dir_.RunOtherProgram(
        QStringLiteral("INSERT INTO Orvandel (id, 公司名称, 国家) VALUES (7000, '長江航運', '%1')")
            .arg(kFoldCountry));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const auto found = [&](const QString& name) {
        return Found(connection_,
                     shipowner::SearchQuery(Folded({{"公司名称", name}, {"国家", kFoldCountry}})))
            .contains(7000);
    };
    // The characters as stored find the row, but pinyin does not until reindex rebuilds its key.
    QVERIFY(found(QStringLiteral("長江")));
    QVERIFY(!found(QStringLiteral("changjiang")));
    // check must report exactly this one row by id, and after reindex it must report nothing as
    // stale.
    ToolRun run = RunTool(dir_.path(), {QStringLiteral("check")});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY2(run.out.contains(QStringLiteral("1 company whose search key is stale")) &&
                 run.out.contains(QStringLiteral("(id 7000)")),
             qPrintable(run.out));
    run = RunTool(dir_.path(), {QStringLiteral("reindex")});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY(found(QStringLiteral("changjiang")));
    QVERIFY(found(QStringLiteral("长江")));
    run = RunTool(dir_.path(), {QStringLiteral("check")});
    QVERIFY2(!run.out.contains(QStringLiteral("stale")), qPrintable(run.out));
    // Deletes the fixed-id row so the fixture stays as initTestCase left it.
    connection_.Delete(shipowner::RecordQuery(7000));
}

// A desk whose role has the rights the README grants a clerk saves a company and builds its key;
// the key's table and triggers belong to the directory's owner.
void TestSearch::clerkWithTheReadmesGrantsBuildsKeys() {
    // Roles and grants exist only on the server engine.
    if (!OnServer())
        QSKIP("the file has no accounts");
    // The DO block ignores a role that already exists, so a second run does not fail on CREATE
    // ROLE. The grants cover the company table, the schema, history and writer tables, the search
    // key table and the id sequence.
    for (const char* statement :
         {"DO $$BEGIN CREATE ROLE orvandel_clerk_keys LOGIN; EXCEPTION WHEN duplicate_object THEN "
          "NULL; END$$",
          "GRANT SELECT, INSERT, UPDATE, DELETE ON orvandel TO orvandel_clerk_keys",
          "GRANT SELECT ON orvandel_schema, orvandel_history, orvandel_writers TO "
          "orvandel_clerk_keys",
          "GRANT SELECT, INSERT, UPDATE, DELETE ON orvandel_search_key TO orvandel_clerk_keys",
          "GRANT USAGE, SELECT, UPDATE ON SEQUENCE orvandel_id_seq TO orvandel_clerk_keys"})
        connection_.Execute(QString::fromUtf8(statement));
    db::Connection clerk;
    // A second connection opens the same directory as the new role.
    dbfile::OpenDirectory(clerk, serverconf::ServerConnectionString(
                                     TestServer() + QStringLiteral(" user=orvandel_clerk_keys")));
    const qint64 id = InsertCompany(
        clerk, {{QStringLiteral("公司名称"), "海丰国际"}, {QStringLiteral("国家"), kFoldCountry}});
    // The search runs on the owner's connection. Finding the new id by its initials hfgj shows the
    // key was built under the clerk's rights.
    const Ids found =
        Found(connection_,
              shipowner::SearchQuery(Folded({{"公司名称", "hfgj"}, {"国家", kFoldCountry}})));
    QCOMPARE(found, Ids{id});
    connection_.Delete(shipowner::RecordQuery(id));
}

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TestSearch)
#include "tst_search.moc"
