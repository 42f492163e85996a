// The query screen's grid menu: saving the rows shown to a CSV or Excel file.
#include "data/Connection.h"
#include "data/ShipOwnerTable.h"
#include "platform/CommonControls.h"
#include "platform/FileDialog.h"
#include "platform/MsgBox.h"
#include "screens/ResultGrid.h"
#include "screens/SmartNetXpButton.h"
#include "screens/frmquery.h"
#include "session/modGeneral.h"
#include "support/TestSupport.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPrintPreviewDialog>
#include <QProcess>
#include <QtTest>
#include <sys/stat.h>

using platform::SaveFileChoice;

namespace {
// The country of three of the four companies inserted in initTestCase, so a query on it returns
// three rows and leaves out the fourth company.
const QString kCountry = QStringLiteral("希腊");

// The permission bits of a file: an export holds the directory's data, so only its owner's.
unsigned ModeOf(const QString& path) {
    // Zero-initialised so a failed stat leaves nothing read; a missing file yields 0, which never
    // equals the 0600 the tests expect.
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 0777 : 0;
}
} // namespace

// One form instance serves every test: initTestCase builds the database and finds the grid and its
// menu once, while init and cleanup show and close the form and intercept the file and message
// dialogs around each test.
class TestQueryExport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void shiftF10OpensTheMenu_data();
    void shiftF10OpensTheMenu();
    void nothingToExport_data();
    void nothingToExport();
    void exportsTheRowsShown_data();
    void exportsTheRowsShown();
    void cancelWritesNothing();
    void failureIsSaidInChinese();
    void symbolicLinkIsNeverWrittenThrough();
    void pdfListsTheRowsShown();
    void fileNamedOnlyWithTheExtensionIsAskedAbout();
    void printShowsThePreview();

private:
    void runQuery(const QString& country);
    // Asks for the grid's menu as the window system does for the right button or the menu key.
    void requestMenu(QContextMenuEvent::Reason reason);
    void chooseExport();
    QString filePath(const QString& name) const { return QDir(dir_.path()).filePath(name); }

    SystemDirFixture dir_;
    frmquery* form_ = nullptr;
    ResultGrid* grid_ = nullptr;
    QMenu* menu_ = nullptr;
};

void TestQueryExport::initTestCase() {
    // The application is set up before the connection is used and the database is created in the
    // fixture's directory.
    platform::SetUpApplication();
    db::Connection& connection = modGeneral::dbConnection();
    dir_.CreateDatabase(connection);
    InsertCompany(connection, {{"公司名称", "Aegean Star, Ltd."}, {"国家", kCountry}});
    InsertCompany(connection, {{"公司名称", "远洋航运"}, {"国家", "中国"}, {"tel", "+86 21"}});
    InsertCompany(connection,
                  {{"公司名称", "华通船务"}, {"国家", kCountry}, {"tel", "+30 210 556"}});
    // Given id 40000 explicitly, while the other three get 1, 2 and 3 as the CSV lines show; the
    // expected shown order 40000, 3, 1 puts this highest id first, not in insertion order.
    InsertCompany(connection, {{"id", 40000},
                               {"公司名称", "东方海运"},
                               {"国家", kCountry},
                               {"Tank_No", 3},
                               {"Tank_Dwt", 450000}});
    form_ = &frmquery::instance();
    grid_ = form_->findChild<ResultGrid*>(QStringLiteral("Grid"));
    menu_ = form_->findChild<QMenu*>(QStringLiteral("GridMenu"));
    // Every test dereferences these two, so a missing object name fails here instead of crashing
    // later.
    QVERIFY(grid_ && menu_);
}

void TestQueryExport::init() {
    form_->Show();
    QVERIFY(QTest::qWaitForWindowExposed(form_));
    // Intercepting with no queued choice leaves the dialog answered by nothing;
    // cancelWritesNothing relies on this to act as a cancel, and tests that need a file name
    // intercept again with one.
    platform::FileDialogSeam::Intercept();
    platform::MsgBoxSeam::Intercept();
}

void TestQueryExport::cleanup() {
    // The menu is hidden first so a menu left open by one test does not make the next test's
    // visibility checks pass.
    menu_->hide();
    form_->close();
    platform::FileDialogSeam::Release();
    platform::MsgBoxSeam::Release();
}

void TestQueryExport::runQuery(const QString& country) {
    // Typing into Text2 and clicking CmdQuery runs the query; the result may arrive later, so
    // callers wait with QTRY before reading the grid.
    form_->findChild<QLineEdit*>(QStringLiteral("Text2"))->setText(country);
    QTest::mouseClick(form_->findChild<SmartNetXpButton*>(QStringLiteral("CmdQuery")),
                      Qt::LeftButton);
}

void TestQueryExport::requestMenu(QContextMenuEvent::Reason reason) {
    // Focus goes to the grid first so a keyboard-reason event is handled as the menu key on the
    // grid.
    grid_->setFocus();
    const QPoint position(20, 20);
    // The position is in viewport coordinates and the global one is derived from it, as a real
    // event would carry both.
    QContextMenuEvent event(reason, position, grid_->viewport()->mapToGlobal(position));
    QApplication::sendEvent(grid_->viewport(), &event);
}

void TestQueryExport::chooseExport() {
    // Waits for the menu, checks the export entry is enabled with its expected text, clicks the
    // centre of that entry's rectangle, then waits for the menu to close.
    QTRY_VERIFY(menu_->isVisible());
    QAction* action = menu_->findChild<QAction*>(QStringLiteral("mnuExport"));
    QVERIFY(action && action->isEnabled());
    QCOMPARE(action->text(), QStringLiteral("导出查询结果…"));
    QTest::mouseClick(menu_, Qt::LeftButton, {}, menu_->actionGeometry(action).center());
    QTRY_VERIFY(!menu_->isVisible());
}

// Modifiers are stored as int and turned back into KeyboardModifiers when the key is sent; only
// Shift alone is expected to open the menu, with or without a query result.
void TestQueryExport::shiftF10OpensTheMenu_data() {
    QTest::addColumn<bool>("query");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("opens");
    QTest::newRow("Shift+F10 on a row") << true << int(Qt::ShiftModifier) << true;
    QTest::newRow("Shift+F10 on the design grid") << false << int(Qt::ShiftModifier) << true;
    QTest::newRow("F10") << true << int(Qt::NoModifier) << false;
    QTest::newRow("Ctrl+Shift+F10")
        << true << int(Qt::ControlModifier | Qt::ShiftModifier) << false;
}

void TestQueryExport::shiftF10OpensTheMenu() {
    QFETCH(bool, query);
    QFETCH(int, modifiers);
    QFETCH(bool, opens);
    // Without a selected row the menu opens at the viewport's centre; with one, at the clicked
    // cell's centre.
    QPoint at = grid_->viewport()->rect().center(); // where the menu key would open it
    if (query) {
        runQuery(kCountry);
        QTRY_COMPARE(grid_->model()->rowCount(), 3); // the view has the rows
        // Model row 1 is clicked and Row() reports it as 2.
        const QRect cell = grid_->visualRect(grid_->model()->index(1, 1));
        QTest::mouseClick(grid_->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(grid_->Row(), 2);
        at = cell.center();
    }
    grid_->setFocus();
    QTest::keyClick(grid_, Qt::Key_F10, Qt::KeyboardModifiers(modifiers));
    // Checked without waiting, so the menu must be visible as soon as the key press is handled.
    QCOMPARE(menu_->isVisible(), opens);
    if (opens)
        QCOMPARE(menu_->pos(), grid_->viewport()->mapToGlobal(at));
}

void TestQueryExport::nothingToExport_data() {
    QTest::addColumn<bool>("query");
    QTest::newRow("design grid") << false;
    QTest::newRow("empty result") << true;
}

void TestQueryExport::nothingToExport() {
    QFETCH(bool, query);
    if (query)
        runQuery(QStringLiteral("没有这个国家"));
    // With no query the design grid shows 50 rows; a query matching nothing shows 1; in both cases
    // no ids are shown.
    QCOMPARE(grid_->Rows(), query ? 1 : 50);
    QVERIFY(form_->ShownIds().isEmpty());
    // The menu still offers the search window, but nothing to save.
    requestMenu(QContextMenuEvent::Keyboard);
    QTRY_VERIFY(menu_->isVisible());
    QAction* exportAction = menu_->findChild<QAction*>(QStringLiteral("mnuExport"));
    QVERIFY(!exportAction->isEnabled());
    // Triggering a disabled action does nothing, so no file dialog is recorded.
    exportAction->trigger();
    QVERIFY(platform::FileDialogSeam::Taken().isEmpty());
}

// Filter 0 is CSV and 1 is Excel, in the order of the filters checked below; a name typed without
// extension gets the chosen filter's extension.
void TestQueryExport::exportsTheRowsShown_data() {
    QTest::addColumn<int>("reason");
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::newRow("right button, CSV") << int(QContextMenuEvent::Mouse) << 0 << "result.csv"
                                       << "result.csv";
    QTest::newRow("menu key, CSV without extension")
        << int(QContextMenuEvent::Keyboard) << 0 << "result"
        << "result.csv";
    QTest::newRow("right button, Excel") << int(QContextMenuEvent::Mouse) << 1 << "result"
                                         << "result.xlsx";
}

void TestQueryExport::exportsTheRowsShown() {
    QFETCH(int, reason);
    QFETCH(int, filter);
    QFETCH(QString, typed);
    QFETCH(QString, written);
    // Removing any earlier file means the open and mode checks can pass only for a fresh write.
    QFile::remove(filePath(written));
    runQuery(kCountry);
    QCOMPARE(form_->ShownIds(), (QList<qint64>{40000, 3, 1}));

    platform::FileDialogSeam::Intercept({SaveFileChoice{filePath(typed), filter}});
    requestMenu(static_cast<QContextMenuEvent::Reason>(reason));
    chooseExport();
    const QList<platform::FileDialogSeam::Asked> asked = platform::FileDialogSeam::Taken();
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().title, QStringLiteral("导出查询结果"));
    QCOMPARE(asked.first().filters, (QStringList{"CSV 文件 (*.csv)", "Excel 工作簿 (*.xlsx)"}));
    // A success is quiet.
    QVERIFY(platform::MsgBoxSeam::Taken().isEmpty());
    // No wait cursor may be left on after the export returns.
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);

    QFile file(filePath(written));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(ModeOf(file.fileName()), 0600u);
    const QByteArray bytes = file.readAll();
    if (filter == 1) {
        // The workbook is checked only as a zip; its cells are not read.
        QVERIFY(bytes.startsWith("PK")); // a zip container: the workbook
        return;
    }
    // All 18 columns of each row shown, in the grid's order.
    const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 5); // header, three rows, the empty rest after the last line end
    QCOMPARE(lines[0], shipowner::Columns().join(QLatin1Char(',')));
    // Tank_No and Tank_Dwt are the seventh and eighth of the 18 fields.
    QCOMPARE(lines[1], QStringLiteral("40000,东方海运,希腊,,,,3,450000,,,,,,,,,,"));
    // A phone number beginning with + is written with a leading apostrophe.
    QCOMPARE(lines[2], QStringLiteral("3,华通船务,希腊,,'+30 210 556,,,,,,,,,,,,,"));
    // A name containing a comma is enclosed in double quotes.
    QCOMPARE(lines[3], QStringLiteral("1,\"Aegean Star, Ltd.\",希腊,,,,,,,,,,,,,,,"));
}

void TestQueryExport::cancelWritesNothing() {
    runQuery(kCountry);
    // Hidden files are listed too, so even a leftover temporary file would make the lists differ.
    const QStringList before = QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden);
    requestMenu(QContextMenuEvent::Mouse);
    chooseExport();
    QCOMPARE(platform::FileDialogSeam::Taken().size(), 1);
    QVERIFY(platform::MsgBoxSeam::Taken().isEmpty());
    QCOMPARE(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), before);
}

void TestQueryExport::failureIsSaidInChinese() {
    runQuery(kCountry);
    // The folders in this path do not exist, so the write must fail.
    const QString path = filePath(QStringLiteral("no/such/folder/result.csv"));
    platform::FileDialogSeam::Intercept({SaveFileChoice{path, 0}});
    requestMenu(QContextMenuEvent::Mouse);
    chooseExport();
    const QList<platform::MsgBoxSeam::Shown> shown = platform::MsgBoxSeam::Taken();
    QCOMPARE(shown.size(), 1);
    QVERIFY(shown.first().text.startsWith(QStringLiteral("导出失败：无法写入文件")));
    QVERIFY(shown.first().text.contains(path));
    QCOMPARE(shown.first().style, int(platform::vbCritical));
    QCOMPARE(shown.first().title, QStringLiteral("提示:"));
    // The wait cursor went with the failure.
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

// The name chosen is a link to a file elsewhere: nothing is written there, and the message says
// why.
void TestQueryExport::symbolicLinkIsNeverWrittenThrough() {
    runQuery(kCountry);
    QTemporaryDir elsewhere;
    for (const auto& [action, name] :
         {std::pair{"mnuExport", "link.csv"}, std::pair{"mnuPdf", "link.pdf"}}) {
        const QString link = filePath(QString::fromLatin1(name));
        // The link's target does not exist yet, so writing through the link would create a file in
        // the other directory.
        QVERIFY(QFile::link(elsewhere.filePath(QString::fromLatin1(name)), link));
        // The guard removes the link at the end of each pass, even when a check fails.
        const auto removeLink = qScopeGuard([&] { QFile::remove(link); });
        platform::FileDialogSeam::Intercept({SaveFileChoice{link, 0}});
        form_->findChild<QAction*>(QString::fromLatin1(action))->trigger();
        const QList<platform::MsgBoxSeam::Shown> shown = platform::MsgBoxSeam::Taken();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().text ==
                     QStringLiteral("导出失败：“%1”是一个符号链接，程序不会通过它写入文件。"
                                    "请另选一个文件名。")
                         .arg(link),
                 qPrintable(shown.first().text));
        // The link itself must remain a link, not be replaced by a regular file.
        QVERIFY(QFileInfo(link).isSymLink());
    }
    // System entries are included so that even a broken link or special file created there would
    // be listed.
    QCOMPARE(QDir(elsewhere.path()).entryList(QDir::Files | QDir::System), QStringList());
}

// The rows in the grid's order, the conditions in the heading, the page footer; read back as a
// reader of the file would.
void TestQueryExport::pdfListsTheRowsShown() {
    runQuery(kCountry);
    // Typed without extension; the export appends .pdf, which the removal and the reads below use.
    const QString path = filePath(QStringLiteral("list"));
    QFile::remove(path + QStringLiteral(".pdf"));
    platform::FileDialogSeam::Intercept({SaveFileChoice{path, 0}});
    form_->findChild<QAction*>(QStringLiteral("mnuPdf"))->trigger();
    QCOMPARE(platform::FileDialogSeam::Taken().first().filters,
             QStringList{QStringLiteral("PDF 文件 (*.pdf)")});
    QVERIFY(platform::MsgBoxSeam::Taken().isEmpty());
    QProcess pdftotext;
    // The PDF is read with the external pdftotext tool, keeping the layout and writing the text to
    // standard output.
    pdftotext.start(
        QStringLiteral("pdftotext"),
        {QStringLiteral("-layout"), path + QStringLiteral(".pdf"), QStringLiteral("-")});
    QCOMPARE(ModeOf(path + QStringLiteral(".pdf")), 0600u);
    QVERIFY(pdftotext.waitForFinished(60000));
    QCOMPARE(pdftotext.exitCode(), 0);
    const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
    QVERIFY2(text.contains(QStringLiteral("国家含“希腊”")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("共 3 家船东")));
    QVERIFY(text.contains(QStringLiteral("第 1 页，共 1 页")));
    const qsizetype first = text.indexOf(QStringLiteral("东方海运"));
    const qsizetype second = text.indexOf(QStringLiteral("华通船务"));
    const qsizetype third = text.indexOf(QStringLiteral("Aegean Star, Ltd."));
    // first > 0 requires the first company to be found after something, such as the heading, and
    // the three must appear in the grid's order.
    QVERIFY2(first > 0 && first < second && second < third, qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("+30 210 556")));
    QVERIFY(!text.contains(QStringLiteral("远洋航运")));
}

// The dialog asks before replacing "result"; "result.csv", which the extension makes of it, is
// asked about by the screen.
void TestQueryExport::fileNamedOnlyWithTheExtensionIsAskedAbout() {
    runQuery(kCountry);
    const QString typed = filePath(QStringLiteral("kept"));
    // The existing file has the name the extension produces, not the name typed, and is made
    // readable by group and others.
    QFile old(typed + QStringLiteral(".csv"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("the user's old file");
    old.close();
    QVERIFY(old.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                               QFile::ReadOther));
    // Rereads the file on every call so each check sees its current contents.
    const auto bytes = [&old] {
        QFile file(old.fileName());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QAction* exportAction = form_->findChild<QAction*>(QStringLiteral("mnuExport"));
    platform::FileDialogSeam::Intercept({SaveFileChoice{typed, 0}});
    // Answering No must leave the old contents untouched.
    platform::MsgBoxSeam::QueueAnswers({platform::vbNo});
    exportAction->trigger();
    QList<platform::MsgBoxSeam::Shown> shown = platform::MsgBoxSeam::Taken();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().text,
             QStringLiteral("文件“%1”已经存在。要替换它吗？").arg(typed + QStringLiteral(".csv")));
    QCOMPARE(bytes(), QByteArray("the user's old file"));
    platform::FileDialogSeam::Intercept({SaveFileChoice{typed, 0}});
    // Answering Yes replaces it with an export beginning with the byte order mark and the id
    // header.
    platform::MsgBoxSeam::QueueAnswers({platform::vbYes});
    exportAction->trigger();
    QCOMPARE(platform::MsgBoxSeam::Taken().size(), 1);
    QVERIFY(bytes().startsWith("\xEF\xBB\xBFid,"));
    // The user's file was readable by others; the export that replaced it is not.
    QCOMPARE(ModeOf(old.fileName()), 0600u);
}

void TestQueryExport::printShowsThePreview() {
    runQuery(kCountry);
    QString title;
    // A zero timer runs once the event loop spins inside the modal preview; it reads the title and
    // rejects the dialog so trigger returns, and if another modal widget is shown the title stays
    // empty and the comparison fails.
    QTimer::singleShot(0, this, [&title] {
        QTRY_VERIFY(QApplication::activeModalWidget() != nullptr);
        auto* preview = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
        if (preview == nullptr)
            return;
        title = preview->windowTitle();
        preview->reject();
    });
    form_->findChild<QAction*>(QStringLiteral("mnuPrint"))->trigger();
    QCOMPARE(title, QStringLiteral("打印预览"));
    QVERIFY(platform::MsgBoxSeam::Taken().isEmpty());
}

// Creates the application and runs every private slot; the moc include is needed because the
// Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestQueryExport)
#include "tst_queryexport.moc"
