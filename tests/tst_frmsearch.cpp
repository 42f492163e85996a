/*
 * Types into the search window's fields and checks that the query screen's grid shows exactly the
 * ids, in the same order, that the data layer's own query returns for the same conditions.
 * initTestCase seeds one shared database: three companies of one country with different fleets and
 * texts, one company of another country, and two companies whose container capacities overflow a
 * 64-bit sum. Each test starts with the window shown and message boxes intercepted. cleanup
 * empties every field and closes both windows, because both are single instances reused across
 * tests. Fields are found by object name: txt_ plus a column name for texts, min_ or max_ plus a
 * column name for bounds.
 */
#include "data/CompanySearch.h"
#include "data/Connection.h"
#include "data/Recordset.h"
#include "data/ShipOwnerTable.h"
#include "platform/CommonControls.h"
#include "platform/MsgBox.h"
#include "screens/SmartNetXpButton.h"
#include "screens/frmquery.h"
#include "screens/frmsearch.h"
#include "session/modGeneral.h"
#include "support/TestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QtTest>
#include <limits>

using Typed = QMap<QString, QString>; // a field's object name, and what is typed into it
using shipowner::CompanySearch;

namespace {
// Country of the three seeded companies, so a test can limit the result to them.
const QString kCountry = QStringLiteral("船队国");
// Country of the two overflowing companies only.
const QString kHugeFleets = QStringLiteral("超大船队");
} // namespace

class TestSearchWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void listsWhatTheDataLayerFinds_data();
    void listsWhatTheDataLayerFinds();
    void badBoundIsRefused_data();
    void badBoundIsRefused();
    void totalsLineAddsUpTheResult();
    void totalsLineNamesASumTooLarge();
    void tabFollowsTheLayoutAndEscCloses();
    void controlFOpensItFromTheQueryScreen();

private:
    QLineEdit* field(const QString& name) const;
    void type(const Typed& typed);
    // Ids from the data layer's query, in its order, to set against the grid.
    QList<qint64> found(const CompanySearch& search) const;

    SystemDirFixture dir_;
    frmsearch* window_ = nullptr;
    frmquery* query_ = nullptr;
};

void TestSearchWindow::initTestCase() {
    platform::SetUpApplication();
    db::Connection& connection = modGeneral::dbConnection();
    dir_.CreateDatabase(connection);
    // Tank_Dwt 500000 and 499999 fall on either side of the 500,000 bound tested below; only Beta
    // has bulk carriers and only 远洋航运 has gas carriers.
    const QList<QMap<QString, QVariant>> rows = {
        {{"公司名称", "Alpha Tankers"},
         {"tel", "+30 210 555"},
         {"Tank_No", 5},
         {"Tank_Dwt", 500000}},
        {{"公司名称", "Beta Bulk"},
         {"fax", "+86 21 1234"},
         {"Tank_No", 6},
         {"Tank_Dwt", 499999},
         {"Bulk_NO", 10},
         {"Bulk_Dwt", 600000}},
        {{"公司名称", "远洋航运"}, {"adrress", "上海 外滩 1号"}, {"Gas_No", 2}, {"Gas_Cum", 80000}},
    };
    // row is taken by value, so the country can be added to each copy.
    for (QMap<QString, QVariant> row : rows) {
        row.insert(QStringLiteral("国家"), kCountry);
        InsertCompany(connection, row);
    }
    // Another country, so tests that type kCountry leave it out; with 9 tankers it still counts
    // when min_Tank_No is the only condition.
    InsertCompany(connection, {{"公司名称", "Elsewhere"}, {"国家", "别国"}, {"Tank_No", 9}});
    // Two companies whose container capacity adds up past any 64-bit number.
    for (const qint64 teu : {std::numeric_limits<qint64>::max(), qint64(1)})
        InsertCompany(connection, {{"国家", kHugeFleets}, {"Cont_TEU", teu}});
    window_ = &frmsearch::instance();
    query_ = &frmquery::instance();
}

void TestSearchWindow::init() {
    // Shown before each test so focus, tab and label checks have a live window.
    window_->Show();
    QVERIFY(QTest::qWaitForWindowExposed(window_));
    platform::MsgBoxSeam::Intercept();
}

void TestSearchWindow::cleanup() {
    // The same window is reused, so typed text is cleared between tests.
    for (QLineEdit* edit : window_->findChildren<QLineEdit*>())
        edit->clear();
    window_->close();
    query_->close();
    platform::MsgBoxSeam::Release();
}

QLineEdit* TestSearchWindow::field(const QString& name) const {
    auto* edit = window_->findChild<QLineEdit*>(name);
    // qFatal ends the run at once with the missing name, instead of failing later on a null
    // pointer.
    if (edit == nullptr)
        qFatal("no field %s", qPrintable(name));
    return edit;
}

void TestSearchWindow::type(const Typed& typed) {
    // Keys for what a keyboard types; the rest as an input method would give it.
    for (auto it = typed.begin(); it != typed.end(); ++it) {
        // If any character is at or above 0x80, the whole value is inserted at once; e.g. 外滩 or
        // the full-width ５ are inserted, while +30 is typed key by key.
        bool ascii = true;
        for (const QChar c : it.value())
            ascii = ascii && c.unicode() < 0x80;
        if (ascii)
            QTest::keyClicks(field(it.key()), it.value());
        else
            field(it.key())->insert(it.value());
    }
}

QList<qint64> TestSearchWindow::found(const CompanySearch& search) const {
    db::Recordset rs;
    // Static, read-only recordset; the kId column is read row by row until AtEnd.
    rs.Open(shipowner::SearchQuery(search), modGeneral::dbConnection(), db::adOpenStatic,
            db::adLockReadOnly);
    QList<qint64> ids;
    for (; !rs.AtEnd(); rs.MoveNext())
        ids.append(rs.Field(shipowner::kId).toLongLong());
    return ids;
}

void TestSearchWindow::listsWhatTheDataLayerFinds_data() {
    QTest::addColumn<Typed>("typed");
    QTest::addColumn<int>("expected"); // how many companies
    // Only Alpha's telephone contains +30.
    QTest::newRow("telephone") << Typed{{"txt_tel", "+30"}} << 1;
    QTest::newRow("fax") << Typed{{"txt_fax", "1234"}} << 1;
    QTest::newRow("address") << Typed{{"txt_adrress", "外滩"}} << 1;
    // No country condition: Alpha 5, Beta 6 and Elsewhere 9 all have at least 5 tankers, so 3.
    QTest::newRow("at least, bound included") << Typed{{"min_Tank_No", "5"}} << 3;
    // 500,000 must read as 500000, keeping Alpha's 500000 and dropping Beta's 499999.
    QTest::newRow("thousands separators")
        << Typed{{"min_Tank_Dwt", "500,000"}, {"txt_国家", kCountry}} << 1;
    // ５ must read as 5; of the three seeded companies only Beta, with 6 tankers, is over it, so 2.
    QTest::newRow("full-width digits") << Typed{{"max_Tank_No", "５"}, {"txt_国家", kCountry}} << 2;
    // Beta is the only one with bulk carriers, and the lower-case bulk still matches Beta Bulk.
    QTest::newRow("range and text")
        << Typed{{"min_Bulk_Dwt", "1"}, {"max_Bulk_Dwt", "600000"}, {"txt_公司名称", "bulk"}} << 1;
    QTest::newRow("traditional for simplified") << Typed{{"txt_公司名称", "遠洋"}} << 1;
    // yyhy are the pinyin initials of 远洋航运.
    QTest::newRow("pinyin initials") << Typed{{"txt_公司名称", "yyhy"}} << 1;
}

// Enter in any field runs the search into the query screen's grid.
void TestSearchWindow::listsWhatTheDataLayerFinds() {
    QFETCH(Typed, typed);
    QFETCH(int, expected);
    type(typed);
    QString problem;
    // Conditions gives the parsed search, or nothing with the reason in problem; the same search
    // then drives found().
    const std::optional<CompanySearch> search = window_->Conditions(&problem);
    QVERIFY2(search, qPrintable(problem));
    // QMap keeps its keys sorted, so Enter goes to the field whose name sorts first.
    QTest::keyClick(field(typed.firstKey()), Qt::Key_Return);
    QVERIFY(query_->isVisible());
    const QList<qint64> ids = found(*search);
    QCOMPARE(ids.size(), expected);
    // The grid must match in order as well as in count.
    QCOMPARE(query_->ShownIds(), ids);
    QVERIFY(platform::MsgBoxSeam::Taken().isEmpty());
}

void TestSearchWindow::badBoundIsRefused_data() {
    QTest::addColumn<Typed>("typed");
    QTest::addColumn<QString>("badField");
    QTest::addColumn<QString>("message");
    // Letters in a bound are refused.
    QTest::newRow("letters") << Typed{{"min_Tank_No", "5a"}} << "min_Tank_No"
                             << "“油轮艘数”的下限不是整数：请只输入数字。";
    // A minus sign is refused with the same not-an-integer message.
    QTest::newRow("negative") << Typed{{"max_Gas_Cum", "-1"}} << "max_Gas_Cum"
                              << "“气体船舱容（立方米）”的上限不是整数：请只输入数字。";
    // Twenty nines is past qint64, and is refused as not an integer rather than being cut to fit.
    QTest::newRow("beyond any number")
        << Typed{{"min_Cont_TEU", "99999999999999999999"}} << "min_Cont_TEU"
        << "“集装箱船箱位（TEU）”的下限不是整数：请只输入数字。";
    // Bounds the wrong way round make the lower field the one blamed.
    QTest::newRow("upside down") << Typed{{"min_Bulk_NO", "7"}, {"max_Bulk_NO", "3"}}
                                 << "min_Bulk_NO"
                                 << "“散货船艘数”的下限大于上限。";
}

// Said as it is typed, and refused when asked for: the grid is not touched.
void TestSearchWindow::badBoundIsRefused() {
    QFETCH(Typed, typed);
    QFETCH(QString, badField);
    QFETCH(QString, message);
    type(typed);
    // The problem label changes as the user types, before any search is asked for.
    QCOMPARE(window_->findChild<QLabel*>(QStringLiteral("lblProblem"))->text(), message);
    QTest::mouseClick(window_->findChild<SmartNetXpButton*>(QStringLiteral("CmdSearch")),
                      Qt::LeftButton);
    const QList<platform::MsgBoxSeam::Shown> shown = platform::MsgBoxSeam::Taken();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().text, message);
    QCOMPARE(shown.first().style, int(platform::vbExclamation));
    QVERIFY(!query_->isVisible());
    // Focus returns to the field named in the message.
    QTRY_COMPARE(QApplication::focusWidget(), field(badField)); // once the window is active
    // Mended, it runs.
    field(badField)->clear();
    // Clearing the named field empties the label; for the reversed bounds, clearing min_Bulk_NO
    // removes the conflict.
    QVERIFY(window_->findChild<QLabel*>(QStringLiteral("lblProblem"))->text().isEmpty());
}

void TestSearchWindow::totalsLineAddsUpTheResult() {
    // Country plus at least 1 tanker keeps Alpha (5) and Beta (6), and drops 远洋航运, which has none.
    type({{"txt_国家", kCountry}, {"min_Tank_No", "1"}});
    QTest::keyClick(field(QStringLiteral("min_Tank_No")), Qt::Key_Return);
    const QString totals = window_->findChild<QLabel*>(QStringLiteral("lblTotals"))->text();
    QVERIFY2(totals.startsWith(QStringLiteral(
                 "共 2 家船东（按字符 2 家，按繁简、全半角或大小写 0 家，按拼音 0 家）。")),
             qPrintable(totals));
    // 5 + 6 = 11 tankers and 500000 + 499999 = 999,999 deadweight tons, written with thousands
    // separators.
    QVERIFY2(totals.contains(QStringLiteral("油轮 11 艘，999,999 载重吨")), qPrintable(totals));
    QVERIFY(totals.contains(QStringLiteral("散货船 10 艘，600,000 载重吨")));
    // Gas appears as zero rather than being left out, because 远洋航运 is not in this result.
    QVERIFY(totals.contains(QStringLiteral("气体船 0 艘，0 立方米")));
}

void TestSearchWindow::totalsLineNamesASumTooLarge() {
    type({{"txt_国家", kHugeFleets}});
    // The grid still lists both companies; only the totals line reports the overflow of max + 1.
    QTest::keyClick(field(QStringLiteral("txt_国家")), Qt::Key_Return);
    QCOMPARE(query_->ShownIds().size(), 2);
    QCOMPARE(window_->findChild<QLabel*>(QStringLiteral("lblTotals"))->text(),
             QStringLiteral("无法统计查询结果：集装箱船箱位（TEU）的合计超出可以计算的范围。"));
}

void TestSearchWindow::tabFollowsTheLayoutAndEscCloses() {
    QStringList expected = {"txt_公司名称", "txt_国家", "txt_tel", "txt_fax", "txt_adrress"};
    // After the texts, each ship type in ShipTypes order gives its count column, then its size
    // column, each as min then max.
    for (const shipowner::ShipType& ship : shipowner::ShipTypes())
        for (const QString& column : {ship.countColumn, ship.sizeColumn})
            expected << QStringLiteral("min_") + column << QStringLiteral("max_") + column;
    // Tab from CmdClose wraps back to the first field.
    expected << "CmdSearch"
             << "CmdClose"
             << "txt_公司名称";
    // The window has the keyboard once it is active, which may come after it is exposed.
    QVERIFY(QTest::qWaitForWindowActive(window_));
    QCOMPARE(QApplication::focusWidget()->objectName(), expected.first());
    QStringList visited;
    // Tab is pressed expected.size() − 1 times, recording where focus lands after each press.
    for (qsizetype i = 1; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.append(QApplication::focusWidget()->objectName());
    }
    QCOMPARE(visited, expected.mid(1));
    // Every field is named for a screen reader, by its label or by its own name.
    const QList<QLabel*> labels = window_->findChildren<QLabel*>();
    for (QLineEdit* edit : window_->findChildren<QLineEdit*>()) {
        // A field counts as named if it has an accessible name or a label whose buddy it is.
        const bool labelled = !edit->accessibleName().isEmpty() ||
                              std::any_of(labels.cbegin(), labels.cend(),
                                          [edit](QLabel* l) { return l->buddy() == edit; });
        QVERIFY2(labelled, qPrintable(edit->objectName()));
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!window_->isVisible());
}

void TestSearchWindow::controlFOpensItFromTheQueryScreen() {
    // Closed first, so the check below sees Ctrl+F open the window rather than the window init
    // showed.
    window_->close();
    query_->Show();
    QVERIFY(QTest::qWaitForWindowActive(query_));
    QTest::keyClick(query_, Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY(window_->isVisible());
}

QTEST_MAIN(TestSearchWindow)
#include "tst_frmsearch.moc"
