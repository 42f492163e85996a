/*
 * Runs the advanced ship-owner search screen. Its text fields are keyed by column in texts_, and
 * each ship type's count and size range fields are keyed in ranges_. Each edit of a bound calls
 * Bounds_Change, which runs Conditions only to show its first problem in lblProblem. The search
 * button, or Enter in any field, runs Conditions again. On a problem it shows a message box and
 * selects the offending field; otherwise it hands the search to the query screen's single instance
 * and then fills lblTotals from a totals query on the session connection. searches_ counts
 * searches so that a search overtaken while RunSearch was running leaves the totals to the newer
 * one.
 */
#include "screens/frmsearch.h"

#include "data/Connection.h"
#include "data/DbError.h"
#include "data/ShipOwnerTable.h"
#include "platform/CommonControls.h"
#include "platform/MsgBox.h"
#include "platform/Twips.h"
#include "screens/SmartNetXpButton.h"
#include "screens/frmquery.h"
#include "session/modGeneral.h"

#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <cstdio>

using platform::Px;
using platform::TwipsRect;

namespace {

constexpr int kLeft = 240;
constexpr int kFieldLeft = 1290;
// Heights and positions here are twips, turned into pixels by Px and TwipsRect.
constexpr int kFieldHeight = 300;
constexpr int kTextCap = 1000; // as the query screen's filters
constexpr int kNumberCap = 30; // digits and separators of any 64-bit number

// The label sits 45 twips below the given top so its text lines up with a field placed at that
// same top; the parent owns it.
QLabel* MakeLabel(const QString& caption, int left, int top, QWidget* parent, const QString& name) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    label->move(Px(left), Px(top + 45));
    label->adjustSize();
    return label;
}

// A bound as typed: digits, with the thousands separators people type in large tonnages.
std::optional<qint64> Bound(const QString& typed, bool* valid) {
    // NFKC folds full-width digits, commas and the ideographic space into ASCII, so "１２，０００"
    // becomes "12,000" and then "12000" after the removals below.
    QString digits = typed.normalized(QString::NormalizationForm_KC).trimmed();
    digits.remove(QLatin1Char(',')).remove(QLatin1Char(' '));
    *valid = true;
    // Nothing left to read means an open bound: valid stays true and no value is returned.
    if (digits.isEmpty())
        return std::nullopt;
    // A minus sign, decimal point or any other non-digit makes the bound invalid.
    for (const QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            *valid = false;
    // All digits can still overflow qint64, e.g. twenty nines, and toLongLong then clears valid;
    // once valid is already false, no pointer is passed, so it stays false.
    const qint64 value = digits.toLongLong(valid && *valid ? valid : nullptr);
    return *valid ? std::optional<qint64>(value) : std::nullopt;
}

// Groups digits in threes for display, e.g. 1234567 becomes "1,234,567".
QString Grouped(qint64 number) {
    return QLocale(QLocale::Chinese, QLocale::China).toString(number);
}

} // namespace

frmsearch::frmsearch() {
    setObjectName(QStringLiteral("frmsearch"));
    setWindowTitle(QStringLiteral("高级查询"));
    // Fixes the client area at 8400 by 6300 twips.
    SetFixedClientTwips(8400, 6300);
    PaintWhite();
    SetClosesOnEscape(true);

    // The texts: two to a row, the address alone on the third.
    struct TextRow {
        const char* column;
        const char* caption;
        int left;
        int top;
        int width;
    };
    // Each column string is also the key in texts_ and the suffix of the label and field object
    // names.
    const TextRow textRows[] = {{"公司名称", "船东名称：", kLeft, 240, 2550},
                                {"国家", "国家：", 4200, 240, 3000},
                                {"tel", "联系电话：", kLeft, 660, 2550},
                                {"fax", "传真：", 4200, 660, 3000},
                                {"adrress", "地址：", kLeft, 1080, 6810}};
    for (const TextRow& row : textRows) {
        const QString column = QString::fromUtf8(row.column);
        QLabel* label = MakeLabel(QString::fromUtf8(row.caption), row.left, row.top, this,
                                  QStringLiteral("lbl_") + column);
        // Fields in the left column all start at kFieldLeft; those in the right column start 900
        // twips past their label, e.g. 4200 + 900 = 5100.
        const int fieldLeft = row.left == kLeft ? kFieldLeft : row.left + 900;
        QLineEdit* field = AddField(TwipsRect(fieldLeft, row.top, row.width, kFieldHeight),
                                    QStringLiteral("txt_") + column, QString());
        field->setMaxLength(kTextCap);
        label->setBuddy(field);
        texts_.insert(column, field);
    }

    // The fleet: a row to a ship type, a range of ships and a range of tonnage or capacity.
    MakeLabel(QStringLiteral("船型"), kLeft, 1500, this, QStringLiteral("lblType"));
    MakeLabel(QStringLiteral("艘数（从 — 到）"), kFieldLeft, 1500, this,
              QStringLiteral("lblCount"));
    MakeLabel(QStringLiteral("吨位或舱容（从 — 到）"), 3600, 1500, this, QStringLiteral("lblSize"));
    int top = 1860;
    // One row per ship type, starting at top 1860 and moving down 390 twips per row.
    for (const shipowner::ShipType& type : shipowner::ShipTypes()) {
        MakeLabel(type.name, kLeft, top, this, QStringLiteral("lbl_") + type.countColumn);
        struct Range {
            const QString& column;
            int left;
            int width;
        };
        for (const Range& range :
             {Range{type.countColumn, kFieldLeft, 900}, Range{type.sizeColumn, 3600, 1500}}) {
            const QString meaning = shipowner::ColumnMeaning(range.column);
            RangeFields fields;
            fields.meaning = meaning;
            fields.least =
                AddField(TwipsRect(range.left, top, range.width, kFieldHeight),
                         QStringLiteral("min_") + range.column, meaning + QStringLiteral("下限"));
            // The dash sits 45 twips past the lower field and the upper field starts 270 past it.
            // For counts that gives a lower field at 1290–2190, a dash at 2235 and an upper field
            // at 2460–3360. For sizes it gives 3600–5100 and 5370–6870, leaving the unit label at
            // 6990.
            MakeLabel(QStringLiteral("—"), range.left + range.width + 45, top, this,
                      QStringLiteral("dash_") + range.column);
            fields.most =
                AddField(TwipsRect(range.left + range.width + 270, top, range.width, kFieldHeight),
                         QStringLiteral("max_") + range.column, meaning + QStringLiteral("上限"));
            for (QLineEdit* field : {fields.least, fields.most}) {
                field->setMaxLength(kNumberCap);
                field->setAlignment(Qt::AlignRight);
                // Every keystroke in a bound revalidates the whole form.
                connect(field, &QLineEdit::textChanged, this, &frmsearch::Bounds_Change);
            }
            // Conditions and the tab chain read the fields back by this column key.
            ranges_.insert(range.column, fields);
        }
        MakeLabel(type.unit, 6990, top, this, QStringLiteral("unit_") + type.countColumn);
        top += 390;
    }

    // Shows Conditions' first problem in red while the user types; empty when all bounds read.
    lblProblem = new QLabel(this);
    lblProblem->setObjectName(QStringLiteral("lblProblem"));
    lblProblem->setGeometry(TwipsRect(kLeft, 4410, 5200, kFieldHeight));
    platform::SetTextColour(lblProblem, Qt::red);
    CmdSearch = new SmartNetXpButton(QStringLiteral("查询"),
                                     QIcon(QStringLiteral(":/art/icon-query.png")), this);
    CmdSearch->setObjectName(QStringLiteral("CmdSearch"));
    CmdSearch->move(Px(5580), Px(4380));
    CmdClose = new SmartNetXpButton(QStringLiteral("关闭"),
                                    QIcon(QStringLiteral(":/art/icon-exit.png")), this);
    CmdClose->setObjectName(QStringLiteral("CmdClose"));
    CmdClose->move(Px(6900), Px(4380));
    lblTotals = new QLabel(this);
    lblTotals->setObjectName(QStringLiteral("lblTotals"));
    lblTotals->setAccessibleName(QStringLiteral("查询结果统计"));
    lblTotals->setGeometry(TwipsRect(kLeft, 4860, 7920, 1200));
    lblTotals->setWordWrap(true);
    lblTotals->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblTotals->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // Tab follows the layout: the texts row by row, the fleet row by row, then the buttons.
    QWidget* previous = nullptr;
    // Links each widget after the one before it; the first call only records its widget.
    const auto chain = [&previous, this](QWidget* next) {
        if (previous)
            setTabOrder(previous, next);
        previous = next;
    };
    // Walks textRows again, not texts_, so the tab order follows the layout.
    for (const TextRow& row : textRows)
        chain(texts_.value(QString::fromUtf8(row.column)));
    for (const shipowner::ShipType& type : shipowner::ShipTypes())
        for (const QString& column : {type.countColumn, type.sizeColumn}) {
            chain(ranges_.value(column).least);
            chain(ranges_.value(column).most);
        }
    chain(CmdSearch);
    chain(CmdClose);

    connect(CmdSearch, &QAbstractButton::clicked, this, &frmsearch::CmdSearch_Click);
    connect(CmdClose, &QAbstractButton::clicked, this, &QWidget::close);
}

QLineEdit* frmsearch::AddField(const QRect& geometry, const QString& name,
                               const QString& accessibleName) {
    auto* field = new QLineEdit(this);
    field->setObjectName(name);
    field->setGeometry(geometry);
    if (!accessibleName.isEmpty())
        field->setAccessibleName(accessibleName);
    // Enter in any field, text or bound, starts the search.
    connect(field, &QLineEdit::returnPressed, this, &frmsearch::CmdSearch_Click);
    return field;
}

// Clears the last totals, refreshes the problem line from whatever the fields still hold, and puts
// focus on the company name.
void frmsearch::Form_Load() {
    lblTotals->clear();
    Bounds_Change();
    texts_.value(QStringLiteral("公司名称"))->setFocus();
}

// Builds the search or stops at the first problem, checking types in ShipTypes order and each
// lower bound before its upper. Texts go in even when empty, while a range goes in only if it has
// at least one bound.
std::optional<shipowner::CompanySearch> frmsearch::Conditions(QString* problem,
                                                              QLineEdit** badField) const {
    shipowner::CompanySearch search;
    search.folded = true;
    for (auto it = texts_.begin(); it != texts_.end(); ++it)
        search.texts.insert(it.key(), it.value()->text());
    for (const shipowner::ShipType& type : shipowner::ShipTypes())
        for (const QString& column : {type.countColumn, type.sizeColumn}) {
            const RangeFields& fields = ranges_.value(column);
            shipowner::NumberRange range;
            for (const bool lower : {true, false}) {
                QLineEdit* field = lower ? fields.least : fields.most;
                bool valid = false;
                (lower ? range.least : range.most) = Bound(field->text(), &valid);
                if (!valid) {
                    *problem = QStringLiteral("“%1”的%2不是整数：请只输入数字。")
                                   .arg(fields.meaning,
                                        lower ? QStringLiteral("下限") : QStringLiteral("上限"));
                    if (badField)
                        *badField = field;
                    return std::nullopt;
                }
            }
            // With a lower bound of 500 and an upper bound of 100, this reports the lower bound as
            // too large and points at the lower field.
            if (range.least && range.most && *range.least > *range.most) {
                *problem = QStringLiteral("“%1”的下限大于上限。").arg(fields.meaning);
                if (badField)
                    *badField = fields.least;
                return std::nullopt;
            }
            if (range.least || range.most)
                search.numbers.insert(column, range);
        }
    return search;
}

void frmsearch::Bounds_Change() {
    QString problem;
    // No badField is passed here; an empty problem clears the label.
    Conditions(&problem);
    lblProblem->setText(problem);
}

void frmsearch::CmdSearch_Click() {
    QString problem;
    QLineEdit* badField = nullptr;
    const std::optional<shipowner::CompanySearch> search = Conditions(&problem, &badField);
    // Conditions sets badField on every path that returns no search when one is passed, as it is
    // here.
    if (!search) {
        platform::MsgBox(problem, platform::vbExclamation, QStringLiteral("提示:"));
        badField->setFocus();
        badField->selectAll();
        return;
    }
    // Taken before RunSearch so a later comparison can tell whether another search started
    // meanwhile.
    const quint64 mine = ++searches_;
    lblTotals->setText(QStringLiteral("正在查询…"));
    frmquery& query = frmquery::instance();
    query.Show();
    query.RunSearch(*search);
    // The query screen runs one fill at a time: a newer search took this one's place.
    if (mine == searches_ && isVisible())
        ShowTotals(*search);
}

// Why the rows matched, when a text was asked for: "（按字符 3 家，按繁简、全半角或大小写 1
// 家，按拼音 2 家）".
QString frmsearch::HowMatched(const shipowner::CompanySearch& search, const QList<qint64>& totals) {
    bool texts = false;
    for (const QString& text : search.texts)
        texts = texts || !shipowner::TrimSpaces(text).isEmpty();
    if (!texts)
        return QString();
    const shipowner::MatchKinds kinds = shipowner::MatchKindsOf(totals);
    return QStringLiteral("（按字符 %1 家，按繁简、全半角或大小写 %2 家，按拼音 %3 家）")
        .arg(Grouped(kinds.characters), Grouped(kinds.folding), Grouped(kinds.pinyin));
}

// Index 0 of totals is the count of owners; each fleet column's total sits at 1 plus its position
// in FleetColumns, e.g. the column at position 2 is read from totals[3].
void frmsearch::ShowTotals(const shipowner::CompanySearch& search) {
    QList<qint64> totals;
    try {
        totals = modGeneral::dbConnection().Totals(shipowner::FleetTotalsQuery(search));
    } catch (const db::TotalOverflowError& error) {
        // Full details go to stderr; the label gets only a short message naming the column whose
        // sum overflowed.
        std::fprintf(stderr, "orvandel: totals: %s\n", qPrintable(error.details()));
        lblTotals->setText(QStringLiteral("无法统计查询结果：%1的合计超出可以计算的范围。")
                               .arg(shipowner::ColumnMeaning(error.column())));
        return;
    } catch (const db::Error& error) {
        std::fprintf(stderr, "orvandel: totals: %s\n", qPrintable(error.details()));
        lblTotals->setText(QStringLiteral("无法统计查询结果。"));
        return;
    }
    const QStringList fleet = shipowner::FleetColumns();
    QStringList types;
    for (const shipowner::ShipType& type : shipowner::ShipTypes())
        types.append(QStringLiteral("%1 %2 艘，%3 %4")
                         .arg(type.name, Grouped(totals.value(1 + fleet.indexOf(type.countColumn))),
                              Grouped(totals.value(1 + fleet.indexOf(type.sizeColumn))),
                              type.unit));
    // Joins the per-type parts with full-width semicolons after the owner count and the optional
    // match breakdown.
    lblTotals->setText(QStringLiteral("共 %1 家船东%2。%3。")
                           .arg(Grouped(totals.value(0)), HowMatched(search, totals),
                                types.join(QStringLiteral("；"))));
}
