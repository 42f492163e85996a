/*
 * Searches the ship-owner table by name and country and lists the matches in a ResultGrid. The
 * grid supports sorting by header, copying, export to CSV, Excel or PDF, and printing, and the
 * context menu leads to the history, deleted and advanced-search windows. A double-click on a row
 * opens the detail window. RunQuery and RunSearch set search_ and go through StartFill, which
 * repeats Fill while it ends with Restart. Fill streams rows into the grid and yields to the event
 * loop every few rows, so a click can stop the fill, restart it or close the window mid-fill.
 * stopFlag, filling_, restartRequested_ and fillGeneration_ carry that state between the calls.
 * Export and print take only the grid rows that have an id.
 */
#include "screens/frmquery.h"

#include "data/Connection.h"
#include "data/DbError.h"
#include "data/Recordset.h"
#include "data/ShipOwnerTable.h"
#include "exchange/DirectoryExport.h"
#include "platform/CommonControls.h"
#include "platform/DoEvents.h"
#include "platform/FileDialog.h"
#include "platform/MsgBox.h"
#include "platform/Pictures.h"
#include "platform/Twips.h"
#include "platform/WaitCursor.h"
#include "screens/DbMessages.h"
#include "screens/ResultGrid.h"
#include "screens/SmartNetXpButton.h"
#include "screens/frmdeleted.h"
#include "screens/frmhistory.h"
#include "screens/frminfo.h"
#include "screens/frmsearch.h"
#include "session/modGeneral.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMetaMethod>
#include <QPageLayout>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScopedValueRollback>
#include <cstdio>

using platform::Px;
using platform::TwipsRect;

namespace {

struct GridColumn {
    const char* header;
    int widthTwips;
};
// Index 0 numbers the rows and indexes 1 to 4 are the shown data. Index 5 (kIdColumn) holds the
// id, which is hidden from view but read by every action on a row.
const GridColumn kGridColumns[] = {{"序号", 765},      {"船东名称", 1380}, {"国家", 1230},
                                   {"联系电话", 1380}, {"地址", 2400},     {"id", 900},
                                   {"", 900}};
constexpr int kIdColumn = 5;
// The number of blank rows the grid shows before a search, set again by each Form_Load.
constexpr int kDesignRows = 50;
// Rows read between two looks at the clock for a yield: a few microseconds of reading.
constexpr qint64 kRowsBetweenYields = 32;

// Sized to its text after it is placed, so labels need no width in the layout.
QLabel* MakeLabel(const QString& caption, int left, int top, QWidget* parent, const char* name) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->move(Px(left), Px(top));
    platform::FitLabelToText(label);
    return label;
}

// Generous for a company or a country, and far below what the engine takes as a pattern.
constexpr int kFilterCap = 1000;

QLineEdit* MakeField(const QRect& geometry, QWidget* parent, const char* name) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(QLatin1String(name));
    field->setFrame(false);
    field->setMaxLength(kFilterCap);
    field->setGeometry(geometry);
    return field;
}

// Turns a failed write into the user's message; a symbolic link gets its own message and any other
// kind the general one.
QString CannotWriteMessage(const QString& path, const exchange::FileError& error) {
    // The export holds the directory's data: it is never written through a link to elsewhere.
    if (error.kind() == exchange::FileError::SymbolicLink)
        return QStringLiteral("导出失败：“%1”是一个符号链接，程序不会通过它写入文件。"
                              "请另选一个文件名。")
            .arg(QDir::toNativeSeparators(path));
    return QStringLiteral("导出失败：无法写入文件“%1”。请检查文件夹是否存在、"
                          "能否写入，以及磁盘空间是否足够。")
        .arg(QDir::toNativeSeparators(path));
}

// The chosen name with the format's extension. The dialog asked before replacing the name as
// typed; a file that only the extension names is asked about here. Empty when the user keeps it.
QString WithSuffix(const QString& chosen, const QString& suffix) {
    // A name that already ends in the suffix, in any letter case, is kept, so report.CSV stays as
    // it is, while report becomes report.csv and is checked for an existing file.
    if (chosen.endsWith(suffix, Qt::CaseInsensitive))
        return chosen;
    const QString path = chosen + suffix;
    if (QFileInfo::exists(path) &&
        platform::MsgBox(
            QStringLiteral("文件“%1”已经存在。要替换它吗？").arg(QDir::toNativeSeparators(path)),
            platform::vbYesNo | platform::vbQuestion, QStringLiteral("提示:")) != platform::vbYes)
        return QString();
    return path;
}

// A server that went away is said; other failures end the fill without a word, as they always have.
void ReportServerLost(const db::ServerLostError& error) {
    // Logs the error's message rather than its details, then tells the user why the query stopped.
    std::fprintf(stderr, "orvandel: %s\n", qPrintable(error.message()));
    platform::MsgBox(QStringLiteral("查询未完成：") +
                         DbFailureReason(error, modGeneral::dbConnection().ServerName()),
                     platform::vbCritical, QStringLiteral("提示:"));
}

} // namespace

frmquery::frmquery() : picture_(platform::Picture(QStringLiteral(":/art/query-picture.png"))) {
    setObjectName(QStringLiteral("frmquery"));
    setWindowTitle(QStringLiteral("船东船舶查询"));
    SetFixedClientTwips(9240, 6660);
    PaintWhite();

    Label1 = MakeLabel(QStringLiteral("船东名称："), 2790, 330, this, "Label1");
    Text1 = MakeField(TwipsRect(3675, 285, 2190, 285), this, "Text1");
    Label2 = MakeLabel(QStringLiteral("国家："), 3150, 795, this, "Label2");
    Text2 = MakeField(TwipsRect(3900, 720, 2025, 285), this, "Text2");
    CmdQuery = new SmartNetXpButton(QStringLiteral("查询"),
                                    QIcon(QStringLiteral(":/art/icon-query.png")), this);
    CmdQuery->setObjectName(QStringLiteral("CmdQuery"));
    CmdQuery->move(Px(6240), Px(750));
    CmdStop = new SmartNetXpButton(QStringLiteral("停止"),
                                   QIcon(QStringLiteral(":/art/icon-stop.png")), this);
    CmdStop->setObjectName(QStringLiteral("CmdStop"));
    CmdStop->move(Px(7560), Px(750));
    Grid = new ResultGrid(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setGeometry(TwipsRect(15, 1305, 9240, 5370));
    Label5 =
        MakeLabel(QStringLiteral("鼠标双击信息行,即可查看更详细信息"), 5775, 75, this, "Label5");
    platform::SetTextColour(Label5, Qt::red);
    // Screen readers name each field by its label and the grid by what it lists.
    Label1->setBuddy(Text1);
    Label2->setBuddy(Text2);
    Grid->setAccessibleName(QStringLiteral("查询结果"));

    // The selection colours are set for both active and inactive groups, so selected rows look the
    // same whether or not the grid has focus.
    QPalette selection = Grid->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        selection.setColor(group, QPalette::Highlight, QColor(207, 252, 254));
        selection.setColor(group, QPalette::HighlightedText, Qt::black);
    }
    selection.setColor(QPalette::Base, Qt::white);
    Grid->setPalette(selection);
    // The column count comes from kGridColumns, and column 0 is the one the grid numbers itself.
    Grid->SetCols(static_cast<int>(std::size(kGridColumns)));
    Grid->SetNumberCol(0);
    for (int column = 0; column < Grid->Cols(); ++column)
        Grid->SetTextMatrix(0, column, QString::fromUtf8(kGridColumns[column].header));
    Grid->SetColHidden(kIdColumn, true);

    setTabOrder(Text1, Text2);
    setTabOrder(Text2, CmdQuery);
    setTabOrder(CmdQuery, CmdStop);
    setTabOrder(CmdStop, Grid);

    connect(CmdQuery, &QAbstractButton::clicked, this, &frmquery::RunQuery);
    connect(CmdStop, &QAbstractButton::clicked, this, &frmquery::CmdStop_Click);
    // Return in either field runs the same query as the button.
    connect(Text1, &QLineEdit::returnPressed, this, &frmquery::RunQuery);
    connect(Text2, &QLineEdit::returnPressed, this, &frmquery::RunQuery);
    connect(Grid, &ResultGrid::DblClick, this, &frmquery::Grid_DblClick);

    // A click on a column's header sorts by it; the numbers' column keeps counting the rows.
    Grid->horizontalHeader()->setSectionsClickable(true);
    // A quick second click is a double-click to the header, and reverses the order as well.
    for (const auto signal : {&QHeaderView::sectionClicked, &QHeaderView::sectionDoubleClicked})
        connect(Grid->horizontalHeader(), signal, this, &frmquery::Grid_HeaderClick);

    // The right mouse button or the menu key on the grid offers what can be done with the rows.
    GridMenu = new QMenu(this);
    GridMenu->setObjectName(QStringLiteral("GridMenu"));
    mnuCopy = GridMenu->addAction(QStringLiteral("复制"));
    mnuCopy->setObjectName(QStringLiteral("mnuCopy"));
    mnuCopy->setShortcut(QKeySequence::Copy);
    // Keeps the shortcut from firing window-wide; Ctrl+C reaches the grid's own handling.
    mnuCopy->setShortcutContext(Qt::WidgetShortcut); // shown in the menu; the grid takes the key
    connect(mnuCopy, &QAction::triggered, Grid, &ResultGrid::CopySelectedRows);
    mnuExport = GridMenu->addAction(QStringLiteral("导出查询结果…"));
    mnuExport->setObjectName(QStringLiteral("mnuExport"));
    connect(mnuExport, &QAction::triggered, this, &frmquery::ExportQueryResult);
    mnuPdf = GridMenu->addAction(QStringLiteral("导出 PDF…"));
    mnuPdf->setObjectName(QStringLiteral("mnuPdf"));
    connect(mnuPdf, &QAction::triggered, this, &frmquery::ExportQueryPdf);
    mnuPrint = GridMenu->addAction(QStringLiteral("打印…"));
    mnuPrint->setObjectName(QStringLiteral("mnuPrint"));
    connect(mnuPrint, &QAction::triggered, this, &frmquery::PrintQueryResult);
    GridMenu->addSeparator();
    mnuHistory = GridMenu->addAction(QStringLiteral("历史记录…"));
    mnuHistory->setObjectName(QStringLiteral("mnuHistory"));
    // An empty id cell, as in the blank rows before a search, opens nothing.
    connect(mnuHistory, &QAction::triggered, this, [this] {
        const QString id = Grid->TextMatrix(Grid->Row(), kIdColumn);
        if (!id.isEmpty())
            frmhistory::instance().ShowCompany(id.toLongLong());
    });
    QAction* deletedAction = GridMenu->addAction(QStringLiteral("已删除的船东…"));
    deletedAction->setObjectName(QStringLiteral("mnuDeleted"));
    connect(deletedAction, &QAction::triggered, this, [] { frmdeleted::instance().Show(); });
    QAction* searchAction = GridMenu->addAction(QStringLiteral("高级查询…"));
    searchAction->setObjectName(QStringLiteral("mnuSearch"));
    searchAction->setShortcut(QKeySequence::Find);
    // Added to the form as well as the menu, so the find shortcut works anywhere in the window
    // without the menu being open.
    searchAction->setShortcutContext(Qt::WindowShortcut);
    addAction(searchAction);
    connect(searchAction, &QAction::triggered, this, [] { frmsearch::instance().Show(); });
    Grid->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position arrives in viewport coordinates, which Grid_ContextMenu maps to the screen.
    connect(Grid, &QWidget::customContextMenuRequested, this, &frmquery::Grid_ContextMenu);
    ShowDesignGrid();
}

void frmquery::Form_Load() {
    Text1->clear();
    Text2->clear();
    stopFlag = false;
    searched_ = false;
    // Each opening starts unsorted, with no search made.
    order_ = {};
    ShowSortIndicator();
    ShowDesignGrid();
    Text1->setFocus();
}

void frmquery::ShowDesignGrid() {
    // Shrinking to the header row first drops the old results, so the rows added back are blank.
    Grid->SetRows(1);
    Grid->SetRows(kDesignRows);
    for (int column = 0; column < Grid->Cols(); ++column)
        Grid->setColumnWidth(column, Px(kGridColumns[column].widthTwips));
    Grid->SetColHidden(kIdColumn, true);
    Grid->clearSelection();
    Grid->setCurrentIndex(QModelIndex());
}

void frmquery::RunQuery() {
    // A typed search replaces any search set by RunSearch.
    search_ = shipowner::ListSearch(Text1->text(), Text2->text());
    searched_ = true;
    StartFill();
}

void frmquery::RunSearch(const shipowner::CompanySearch& search) {
    search_ = search;
    searched_ = true;
    StartFill();
}

void frmquery::StartFill() {
    // Cleared even while a fill runs, so a new query undoes an earlier Stop.
    stopFlag = false;
    // A call made during one of the fill's yields, such as a click or Return, only flags a
    // restart. The running fill sees the flag at its next yield, and the loop below starts over
    // with the new search_ and order_.
    if (filling_) {
        restartRequested_ = true;
        return;
    }
    // filling_ goes back to false however this function is left.
    const QScopedValueRollback<bool> filling(filling_, true);
    FillEnd end;
    do {
        restartRequested_ = false;
        end = Fill();
    } while (end == FillEnd::Restart);
    // Columns are sized only when the fill was not abandoned by a close.
    if (end == FillEnd::Done)
        AutoSizeGrid(*Grid);
}

frmquery::FillEnd frmquery::Fill() {
    // Read once: closeEvent raises fillGeneration_, so a mismatch at a yield means the window
    // closed during the fill.
    const quint64 generation = fillGeneration_;
    // Built from the current search_ and order_, so a restart picks up whatever changed during the
    // yield.
    const db::Query query = shipowner::SearchQuery(search_, order_);
    db::Recordset rs;
    bool opened = true;
    try {
        rs.Open(query, modGeneral::dbConnection(), db::adOpenStatic, db::adLockReadOnly);
    } catch (const db::ServerLostError& error) {
        // A lost server clears the grid to its header and is reported; any other open failure
        // clears the grid silently below.
        Grid->SetRows(1);
        ReportServerLost(error);
        return FillEnd::Done;
    } catch (const db::Error&) {
        opened = false;
    }
    qint64 counter = 0;
    Grid->SetRows(1);
    if (!opened)
        return FillEnd::Done;
    try {
        // Columns 1 to 5 of a grid row, by their positions in the result.
        int fields[kIdColumn] = {};
        for (const shipowner::Column& column : shipowner::ColumnTable())
            if (column.gridColumn > 0)
                fields[column.gridColumn - 1] = rs.FieldIndex(column.name);
        // The columns' texts of one row; the grid numbers the rows in the first, and the last
        // stays empty.
        QByteArrayView cells[std::size(kGridColumns)] = {};
        // A signal nobody listens to still costs a few per cent of a row, so only a fill that
        // starts with a listener announces its yields, and then before each row.
        const bool announceYields =
            isSignalConnected(QMetaMethod::fromSignal(&frmquery::FillYield));
        // RowsInView may be 0; qMax keeps the first-screen point on row 1 or later.
        const qint64 screenful = qMax(1, Grid->RowsInView());
        while (!rs.AtEnd() && !stopFlag) {
            // The clock is asked for a yield every few rows, not before each one; the first
            // screenful is painted as soon as it is there, not at the next yield.
            if (counter % kRowsBetweenYields == 0 || counter == screenful || announceYields) {
                if (counter == screenful)
                    platform::YieldNow();
                else
                    platform::DoEvents();
                if (announceYields)
                    emit FillYield(counter);
                // A close clears the requests made before it, so a request left was made after.
                if (restartRequested_)
                    return FillEnd::Restart;
                // Abandoned returns without touching the grid or sizing it, since the window has
                // closed.
                if (generation != fillGeneration_)
                    return FillEnd::Abandoned;
            }
            ++counter;
            // Only cells 1 to 5 are refilled for each row; each text is trimmed before the grid
            // stores it.
            for (int column = 1; column <= kIdColumn; ++column)
                cells[column] = shipowner::TrimSpaces(rs.FieldText(fields[column - 1]));
            Grid->AppendRowUtf8(cells);
            rs.MoveNext();
        }
    } catch (const db::ServerLostError& error) {
        ReportServerLost(error); // the rows shown so far stay
    } catch (const db::Error&) {
        // A row that cannot be read ends the fill; the rows shown so far stay.
    }
    // Every end other than a restart or a close counts as Done, so StartFill sizes the columns to
    // the rows shown, even after Stop or an error.
    return FillEnd::Done;
}

void frmquery::AutoSizeGrid(ResultGrid& grid) {
    grid.setVisible(false);
    for (int column = 0; column < grid.Cols(); ++column)
        grid.AutoSize(column);
    grid.setVisible(true);
}

void frmquery::CmdStop_Click() {
    // Read by Fill before each row; StartFill clears it again, so Stop ends only the fill that is
    // running.
    stopFlag = true;
}

void frmquery::Grid_HeaderClick(int section) {
    // Only text columns at grid position 1 or higher sort; a click on the numbers column or a
    // non-text column leaves the order as it is.
    QString column;
    for (const shipowner::Column& shown : shipowner::ColumnTable())
        if (section > 0 && shown.gridColumn == section && shown.type == shipowner::ColumnType::Text)
            column = shown.name;
    if (!column.isEmpty()) {
        // A click on the sorted column flips its direction, and a click on another column sorts it
        // ascending. For example, country ascending, then a click on country gives descending, and
        // a click on name gives name ascending.
        order_ = {column, order_.column == column && !order_.descending};
        // Before any search the order is only remembered, and the next search uses it.
        if (searched_)
            StartFill();
    }
    ShowSortIndicator();
}

void frmquery::ShowSortIndicator() {
    QHeaderView* header = Grid->horizontalHeader();
    // -1 when unsorted, which hides the indicator.
    const int section =
        order_.column.isEmpty()
            ? -1
            : shipowner::ColumnTable().at(shipowner::Columns().indexOf(order_.column)).gridColumn;
    header->setSortIndicatorShown(section > 0);
    header->setSortIndicator(section, order_.descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void frmquery::Grid_DblClick() {
    // A single row is only the header.
    if (Grid->Rows() <= 1)
        return;
    const QString id = shipowner::TrimSpaces(Grid->TextMatrix(Grid->Row(), kIdColumn));
    if (id.isEmpty())
        return;
    frminfo& info = frminfo::instance();
    // shipId is set before Show, because the detail window loads the record for shipId when shown,
    // also when it is already open.
    info.shipId = id.toLongLong();
    info.Show();
}

QList<qint64> frmquery::ShownIds() const {
    QList<qint64> ids;
    // Skips the header row and every row whose id cell is not a number, such as the blank rows
    // before a search.
    for (int row = 1; row < Grid->Rows(); ++row) {
        bool isNumber = false;
        const qint64 id = Grid->TextMatrix(row, kIdColumn).toLongLong(&isNumber);
        if (isNumber)
            ids.append(id);
    }
    return ids;
}

void frmquery::Grid_ContextMenu(const QPoint& position) {
    // Export, PDF, print and history need at least one row with an id; copy also needs a
    // selection.
    for (QAction* action : {mnuExport, mnuPdf, mnuPrint, mnuHistory})
        action->setEnabled(!ShownIds().isEmpty());
    mnuCopy->setEnabled(!ShownIds().isEmpty() && Grid->selectionModel()->hasSelection());
    GridMenu->popup(Grid->viewport()->mapToGlobal(position));
}

void frmquery::ExportQueryResult() {
    // Only the ids and the connection go to the export, and a db::Error raised by it is reported
    // as a failed database read.
    const QList<qint64> ids = ShownIds();
    if (ids.isEmpty())
        return;
    const QStringList filters = {QStringLiteral("CSV 文件 (*.csv)"),
                                 QStringLiteral("Excel 工作簿 (*.xlsx)")};
    const platform::SaveFileChoice choice = platform::GetSaveFileName(
        this, QStringLiteral("导出查询结果"), filters, QStringLiteral("查询结果"));
    if (choice.path.isEmpty())
        return;
    // The chosen filter decides the format; the name gets its extension when it lacks it.
    const bool excel = choice.filter == 1;
    const QString suffix = excel ? QStringLiteral(".xlsx") : QStringLiteral(".csv");
    const QString path = WithSuffix(choice.path, suffix);
    if (path.isEmpty())
        return;
    QString failure;
    try {
        const platform::WaitCursor busy;
        exchange::ExportCompanies(modGeneral::dbConnection(), ids, path,
                                  excel ? exchange::FileFormat::Xlsx : exchange::FileFormat::Csv);
    } catch (const exchange::FileError& error) {
        failure = error.kind() == exchange::FileError::TooLongForExcel
                      ? QStringLiteral("导出失败：有的内容超过 Excel 单元格能容纳的 32767 "
                                       "个字符。请导出为 CSV 文件。")
                      : CannotWriteMessage(path, error);
        std::fprintf(stderr, "orvandel: export: %s\n", error.what());
    } catch (const db::Error& error) {
        failure = QStringLiteral("导出失败：无法读取数据库中的船东信息。");
        std::fprintf(stderr, "orvandel: export: %s\n", qPrintable(error.message()));
    }
    // Shown after the try block, by which point the wait cursor has already been released.
    if (!failure.isEmpty())
        platform::MsgBox(failure, platform::vbCritical, QStringLiteral("提示:"));
}

// Each row with an id, as its five visible texts, the row number in column 0 included.
QList<exchange::ListedCompany> frmquery::ShownRows() const {
    QList<exchange::ListedCompany> rows;
    for (int row = 1; row < Grid->Rows(); ++row)
        if (!Grid->TextMatrix(row, kIdColumn).isEmpty())
            rows.append({Grid->TextMatrix(row, 0), Grid->TextMatrix(row, 1),
                         Grid->TextMatrix(row, 2), Grid->TextMatrix(row, 3),
                         Grid->TextMatrix(row, 4)});
    return rows;
}

QString frmquery::ListHeading(qint64 count) const {
    // Before any search the description is empty.
    return exchange::CompanyListHeading(searched_ ? shipowner::Describe(search_) : QString(),
                                        QDateTime::currentDateTime(), count);
}

void frmquery::PrintQueryResult() {
    const QList<exchange::ListedCompany> rows = ShownRows();
    if (rows.isEmpty())
        return;
    QPrinter printer(QPrinter::HighResolution);
    // A4 landscape with 12 mm margins on every side.
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                      QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter));
    printer.setDocName(QStringLiteral("船东查询结果"));
    QPrintPreviewDialog preview(&printer, this);
    preview.setObjectName(QStringLiteral("PrintPreview"));
    preview.setWindowTitle(QStringLiteral("打印预览"));
    // Worked out once, so every repaint of the preview shows the same time and count.
    const QString heading = ListHeading(rows.size());
    // rows and heading are captured by reference and live until exec returns. paintRequested fires
    // for the preview and again when printing from it, so a failure can be reported from either.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [&](QPrinter* target) {
        if (!exchange::PaintCompanyList(*target, font(), heading, rows))
            platform::MsgBox(QStringLiteral("打印失败：打印机没有准备好，或无法开始新的一页。"),
                             platform::vbCritical, QStringLiteral("提示:"));
    });
    preview.exec();
}

void frmquery::ExportQueryPdf() {
    const QList<exchange::ListedCompany> rows = ShownRows();
    if (rows.isEmpty())
        return;
    const platform::SaveFileChoice choice =
        platform::GetSaveFileName(this, QStringLiteral("导出 PDF"),
                                  {QStringLiteral("PDF 文件 (*.pdf)")}, QStringLiteral("查询结果"));
    if (choice.path.isEmpty())
        return;
    const QString path = WithSuffix(choice.path, QStringLiteral(".pdf"));
    if (path.isEmpty())
        return;
    try {
        const platform::WaitCursor busy;
        // The PDF is drawn with the form's font.
        exchange::WriteCompanyListPdf(path, font(), ListHeading(rows.size()), rows);
    } catch (const exchange::FileError& error) {
        std::fprintf(stderr, "orvandel: export: %s\n", error.what());
        platform::MsgBox(CannotWriteMessage(path, error), platform::vbCritical,
                         QStringLiteral("提示:"));
    }
}

void frmquery::closeEvent(QCloseEvent* event) {
    ++fillGeneration_; // a fill still running ends at its next row
    // A pending restart is dropped, so a running fill sees the raised generation at its next yield
    // and ends as Abandoned instead of restarting.
    restartRequested_ = false;
    Form::closeEvent(event);
}

void frmquery::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Drawn at the top left over the white set by PaintWhite, with the rules under the two fields
    // on top.
    painter.drawPixmap(0, 0, picture_);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawLine(Px(3630), Px(615), Px(5830), Px(615));   // Line3, under Text1
    painter.drawLine(Px(3870), Px(1050), Px(5910), Px(1050)); // Line1, under Text2
}
