/*
 * Shows one company's record as seventeen label-and-box pairs laid out from kFields, and adds,
 * changes or deletes it. shipId selects the mode: -1 is a new record with the add caption, and any
 * other value loads that row. LoadRecord keeps the loaded texts in loaded_, and CmdQuery_Click
 * saves only while the stored row still reads the same, so a change made elsewhere is not
 * overwritten. When the connection is lost during a commit, the save is kept in lostSave_.
 * CheckLostSave and SettleLostSave then compare it with the server before the next save or load.
 */
#include "screens/frminfo.h"

#include "data/Connection.h"
#include "data/DbError.h"
#include "data/Duplicates.h"
#include "data/Recordset.h"
#include "data/ShipOwnerTable.h"
#include "platform/MsgBox.h"
#include "platform/Pictures.h"
#include "platform/Twips.h"
#include "screens/DbMessages.h"
#include "screens/SmartNetXpButton.h"
#include "screens/frmhistory.h"
#include "session/modGeneral.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <cstdio>

using platform::Px;

namespace {

// One row of the layout: a label and the text box bound to a column, in twips.
struct Field {
    const char* caption;
    // labelLeft + labelWidth is the label's right edge, which the constructor lines the label up
    // against; labelWidth itself does not size the label.
    int labelLeft, labelTop, labelWidth;
    // Index into Txt, lbl and the column table. kFields lists every index from 0 to 16 once, in
    // screen order rather than index order, so the constructor sets every element of both arrays.
    int box;
    int boxLeft, boxTop, boxWidth;
    // A horizontal rule that paintEvent draws under the box, from lineX1 to lineX2 at height
    // lineY.
    int lineX1, lineX2, lineY;
};

constexpr int kLabelHeight = 180;
// The boxes of the company's name and country, which a likely duplicate shares.
constexpr int kNameBox = 0;
constexpr int kCountryBox = 1;

// Top to bottom on screen.
const Field kFields[] = {
    {"船东名称", 195, 315, 720, 0, 1035, 255, 6975, 1005, 7965, 570},
    {"国家", 555, 735, 360, 1, 1035, 660, 6975, 1050, 8010, 990},
    {"电话", 555, 1170, 360, 14, 1035, 1110, 2835, 1020, 3825, 1440},
    {"传真", 4440, 1140, 360, 15, 4965, 1110, 3045, 4950, 8010, 1440},
    {"地址", 555, 1590, 360, 16, 1035, 1530, 6975, 1020, 8025, 1860},
    {"Tank_No", 285, 2040, 630, 2, 1035, 1980, 2835, 1020, 3795, 2340},
    {"Tank_Dwt", 4080, 1980, 720, 3, 4980, 1965, 3015, 4965, 8025, 2340},
    {"Bulk_NO", 285, 2430, 630, 4, 1035, 2370, 2835, 1035, 3810, 2700},
    {"Bulk_Dwt", 4080, 2400, 720, 5, 4980, 2385, 3015, 4980, 8040, 2700},
    {"Gas_No", 375, 2805, 540, 6, 1035, 2760, 2835, 1005, 3780, 3075},
    {"Gas_Cum", 4170, 2790, 630, 7, 4980, 2760, 3015, 4950, 8010, 3075},
    {"Chem_No", 285, 3165, 630, 8, 1035, 3135, 2835, 1020, 3795, 3480},
    {"Chem_Dwt", 4080, 3165, 720, 9, 4980, 3150, 3015, 4965, 8025, 3480},
    {"Cont_No", 285, 3555, 630, 10, 1035, 3525, 2835, 1035, 3810, 3885},
    {"Cont_TEU", 4080, 3585, 720, 11, 4980, 3540, 3015, 4980, 8040, 3885},
    {"Other_No", 195, 3990, 720, 12, 1035, 3960, 6990, 1035, 7995, 4275},
    {"Other_Dwt", 105, 4365, 810, 13, 1035, 4380, 6975, 1035, 7995, 4680},
};

const QString kTitle = QStringLiteral("提示:");
const QString kAddCaption = QStringLiteral("增加");
const QString kChangeCaption = QStringLiteral("修改");
const QString kLookOnly = QStringLiteral("这台电脑只能查看船东信息，不能增加、修改或删除。");

// The column each box is bound to; the same for loading and saving.
const QString& Column(int box) {
    return shipowner::ColumnInBox(box).name;
}

// What a box takes as typed or pasted. A longer stored text widens its box while shown, so that
// what is saved is always what was stored.
int Cap(int box) {
    return shipowner::ColumnInBox(box).cap;
}

// Gives the on-screen caption of a column, for naming the field in a conversion message; a column
// bound to no box is named as it is.
QString LabelOf(const QString& column) {
    for (const Field& field : kFields)
        if (Column(field.box) == column)
            return QString::fromUtf8(field.caption);
    return column;
}

// The full details go to stderr; the user sees the given prefix followed by the reason
// DbFailureReason gives for the connection's server.
void ReportFailure(const QString& what, const db::Error& error) {
    std::fprintf(stderr, "orvandel: %s\n", qPrintable(error.details()));
    platform::MsgBox(what + DbFailureReason(error, modGeneral::dbConnection().ServerName()),
                     platform::vbCritical, kTitle);
}

// The texts the boxes show for the current row of a result set.
QStringList RowTexts(const db::Recordset& rs) {
    // The texts are in box order, 0 to kBoxes - 1, so two lists compare field by field; loaded_, a
    // lost save's texts and a freshly read row are all built this way.
    QStringList texts;
    for (int box = 0; box < frminfo::kBoxes; ++box)
        texts.append(shipowner::ValueText(rs.Field(Column(box))));
    return texts;
}

// The stored companies a new one would duplicate, as the question names them: at most three, by
// name and id, "等" and the count when there are more.
QString NamesOf(const QList<shipowner::NamedCompany>& companies) {
    // With five matches, the text names the first three and appends the total count of 5 after the
    // join.
    constexpr int kNamed = 3;
    QStringList names;
    for (const shipowner::NamedCompany& company : companies.mid(0, kNamed))
        names.append(QStringLiteral("“%1” 编号 %2").arg(company.name).arg(company.id));
    QString text = names.join(QStringLiteral("、"));
    if (companies.size() > kNamed)
        text += QStringLiteral(" 等 %1 家").arg(companies.size());
    return text;
}

} // namespace

frminfo::frminfo() : background_(platform::Picture(QStringLiteral(":/art/globe.gif"))) {
    setObjectName(QStringLiteral("frminfo"));
    setWindowTitle(QStringLiteral("船东船舶详细信息"));
    SetFixedClientTwips(8100, 5970);
    for (const Field& field : kFields) {
        auto* label = new QLabel(QString::fromUtf8(field.caption), this);
        label->setObjectName(QStringLiteral("lbl_%1").arg(field.box));
        label->setAttribute(Qt::WA_TranslucentBackground);
        // Sized to its caption and 12 pixels high, its right edge on the column's edge: Latin
        // captions come from a face of other widths than the layout's, and still line up.
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // The width comes from the caption itself; the left edge is worked back from the right
        // one. For example, 555 + 360 = 915 twips is the right edge of the country label.
        const int width = label->sizeHint().width();
        label->setGeometry(Px(field.labelLeft + field.labelWidth) - width, Px(field.labelTop),
                           width, Px(kLabelHeight));
        lbl[field.box] = label;
        auto* box = new QLineEdit(this);
        box->setObjectName(QStringLiteral("Txt_%1").arg(field.box));
        box->setFrame(false);
        // Every box is 255 twips high, whatever its field.
        box->setGeometry(Px(field.boxLeft), Px(field.boxTop), Px(field.boxWidth), Px(255));
        // Starts at the column's cap; LoadRecord may raise it for a longer stored text, and
        // ClearBoxes puts it back.
        box->setMaxLength(Cap(field.box));
        Txt[field.box] = box;
        label->setBuddy(box); // screen readers name the box by its label
        box->setAccessibleDescription(shipowner::ColumnInBox(field.box).meaning);
    }
    const auto makeButton = [this](const char* name, const QString& caption, const char* icon,
                                   int left) {
        auto* button = new SmartNetXpButton(caption, QIcon(QLatin1String(icon)), this);
        button->setObjectName(QLatin1String(name));
        button->move(Px(left), Px(5040));
        return button;
    };
    SmartNetXpButton1 =
        makeButton("SmartNetXpButton1", QStringLiteral("删除"), ":/art/icon-delete.png", 3705);
    CmdQuery = makeButton("CmdQuery", QStringLiteral("确定"), ":/art/icon-save.png", 5250);
    CmdStop = makeButton("CmdStop", QStringLiteral("退出"), ":/art/icon-exit.png", 6795);

    // Tab runs from the save button to Exit, then to Delete, then through the boxes from 16 down
    // to 0, which is by box number rather than by screen position.
    QWidget* previous = CmdQuery;
    for (QWidget* next :
         {static_cast<QWidget*>(CmdStop), static_cast<QWidget*>(SmartNetXpButton1)}) {
        setTabOrder(previous, next);
        previous = next;
    }
    for (int box = kBoxes - 1; box >= 0; --box) {
        setTabOrder(previous, Txt[box]);
        previous = Txt[box];
    }

    connect(CmdQuery, &QAbstractButton::clicked, this, &frminfo::CmdQuery_Click);
    connect(SmartNetXpButton1, &QAbstractButton::clicked, this, &frminfo::SmartNetXpButton1_Click);
    connect(CmdStop, &QAbstractButton::clicked, this, &frminfo::CmdStop_Click);
    // Ctrl+H: the history of the company shown.
    auto* historyAction = new QAction(QStringLiteral("历史记录"), this);
    historyAction->setObjectName(QStringLiteral("mnuHistory"));
    historyAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    addAction(historyAction);
    // For a new record (shipId -1) the shortcut does nothing; otherwise it opens the shared
    // history window on this id.
    connect(historyAction, &QAction::triggered, this, [this] {
        if (shipId >= 0)
            frmhistory::instance().ShowCompany(shipId);
    });
}

void frminfo::Form_Load() {
    // The record is loaded before the buttons are set, and LoadRecord leaves them as they are.
    LoadRecord();
    // A desk whose account may only read shows the record with its saving buttons off.
    const bool mayChange = modGeneral::mayChange;
    for (SmartNetXpButton* button : {CmdQuery, SmartNetXpButton1}) {
        button->setEnabled(mayChange);
        button->setToolTip(mayChange ? QString() : kLookOnly);
    }
    (mayChange ? CmdQuery : CmdStop)->setFocus();
}

void frminfo::ClearBoxes() {
    for (int box = 0; box < kBoxes; ++box) {
        Txt[box]->clear();
        // The cap is reset because LoadRecord may have raised it to fit a long stored text.
        Txt[box]->setMaxLength(Cap(box));
    }
}

void frminfo::LoadRecord() {
    // A save left unknown is told of before the screen shows a record again.
    if (lostSave_)
        SettleLostSave(false);
    ClearBoxes();
    // Dropped before the read, so an empty or failed read leaves no snapshot, and a later save
    // adds a row instead of checking against old texts.
    loaded_.reset();
    // A new record needs no read; only the caption changes.
    if (shipId == -1) {
        CmdQuery->SetCaption(kAddCaption);
        return;
    }
    CmdQuery->SetCaption(kChangeCaption);
    try {
        db::Recordset rs;
        rs.Open(shipowner::RecordQuery(shipId), modGeneral::dbConnection(), db::adOpenUnspecified,
                db::adLockUnspecified);
        // A row that no longer exists leaves the boxes empty and loaded_ unset.
        if (!rs.AtEnd()) {
            loaded_ = RowTexts(rs);
            for (int box = 0; box < kBoxes; ++box) {
                const QString& text = loaded_->at(box);
                // Raised to the stored length so the whole text is shown and saved back. For
                // example, a cap of 50 and a 60-character stored name give a maxLength of 60.
                Txt[box]->setMaxLength(qMax(Cap(box), static_cast<int>(text.size())));
                Txt[box]->setText(text);
            }
        }
        rs.Close();
    } catch (const db::Error& error) {
        ClearBoxes();
        ReportFailure(QStringLiteral("读取失败："), error);
    }
}

void frminfo::CmdQuery_Click() {
    // The last save's result first: this one may not be needed, or would find the row changed.
    if (lostSave_ && SettleLostSave(true))
        return;
    try {
        db::Recordset rs;
        // Unlike the plain read in LoadRecord, this recordset is opened for writing, because the
        // save goes through it.
        rs.Open(shipowner::RecordQuery(shipId), modGeneral::dbConnection(), db::adOpenKeyset,
                db::adLockPessimistic);
        // Someone else's save since this screen loaded the row is not overwritten.
        if (loaded_ && rs.AtEnd())
            throw db::RowChangedError(true);
        // The live row is compared with the snapshot as texts; a difference in any one field
        // counts as a change made elsewhere.
        if (loaded_ && RowTexts(rs) != *loaded_)
            throw db::RowChangedError(false);
        // Reached with no row only when loaded_ is unset: either a new record, or a stored row
        // that vanished before this screen loaded it. Either way a row is added once the duplicate
        // check allows it.
        if (rs.AtEnd()) {
            if (!MayAddDespiteLikelyDuplicates())
                return;
            rs.AddNew();
        }
        // Every box is written, trimmed, through the same box-to-column mapping that loading uses.
        for (int box = 0; box < kBoxes; ++box)
            rs.SetField(Column(box), shipowner::TrimSpaces(Txt[box]->text()));
        // Read back from the recordset, so the texts are in the form RowTexts gives on reading,
        // which is the form CheckLostSave later compares against.
        const QStringList sent = RowTexts(rs);
        try {
            rs.Update();
        } catch (const db::ServerLostError& error) {
            // Only a loss during the commit leaves the outcome open; a loss before it is an
            // ordinary failure for the db::Error handler below.
            if (!error.duringCommit())
                throw;
            std::fprintf(stderr, "orvandel: %s\n", qPrintable(error.details()));
            ReportLostSave({rs.Field(QStringLiteral("id")).toLongLong(), sent});
            return;
        }
        // The snapshot becomes what was just saved, so the next save checks against it.
        loaded_ = RowTexts(rs);
        // Update has committed: the row is on disk before the user is told so.
        platform::MsgBox(shipId == -1 ? QStringLiteral("增加成功") : QStringLiteral("修改成功"),
                         platform::vbInformation, kTitle);
        // Set after the message, so the message still tells an add from a change; from here on the
        // screen is in change mode.
        shipId = rs.Field(QStringLiteral("id")).toLongLong();
        CmdQuery->SetCaption(kChangeCaption);
        rs.Close();
    } catch (const db::RowChangedError& error) {
        ReportChangedElsewhere(error.deleted());
    } catch (const db::ConversionError& error) {
        // An integer column got text it could not convert. When the value is out of range the
        // message adds the signed 64-bit range; otherwise it only asks for an integer or a blank.
        // Either way nothing is saved.
        const QString range =
            error.outOfRange()
                ? QStringLiteral("-9223372036854775808 到 9223372036854775807 之间的")
                : QString();
        platform::MsgBox(QStringLiteral("“%1”只能填写%2整数，或者留空。信息未保存。")
                             .arg(LabelOf(error.column()), range),
                         platform::vbCritical, kTitle);
    } catch (const db::Error& error) {
        ReportFailure(QStringLiteral("保存失败，信息未保存："), error);
    }
}

void frminfo::ReportLostSave(const LostSave& lost) {
    // Stored first, because SettleLostSave reads it; when the server answers at once, the result
    // is told and the long message below is skipped.
    lostSave_ = lost;
    if (SettleLostSave(true))
        return;
    platform::MsgBox(QStringLiteral("无法确认是否保存成功：与数据库服务器 %1 的连接在保存的最后一步"
                                    "中断，信息可能已经保存。服务器恢复后，您再次保存或打开这条"
                                    "信息时，程序会先核对并告诉您结果。")
                         .arg(modGeneral::dbConnection().ServerName()),
                     platform::vbCritical, kTitle);
}

frminfo::SaveOutcome frminfo::CheckLostSave() {
    try {
        db::Recordset rs;
        rs.Open(shipowner::RecordQuery(lostSave_->id), modGeneral::dbConnection(),
                db::adOpenUnspecified, db::adLockUnspecified);
        // A missing row and a row whose texts differ both count as not stored; only a full match
        // of all boxes counts as stored.
        return !rs.AtEnd() && RowTexts(rs) == lostSave_->sent ? SaveOutcome::Stored
                                                              : SaveOutcome::NotStored;
    } catch (const db::Error& error) {
        std::fprintf(stderr, "orvandel: checking a save: %s\n", qPrintable(error.details()));
        return SaveOutcome::Unknown;
    }
}

bool frminfo::SettleLostSave(bool onSave) {
    const SaveOutcome outcome = CheckLostSave();
    // Copied before lostSave_ may be reset below, because the stored case still needs its id and
    // texts.
    const LostSave lost = *lostSave_;
    if (outcome == SaveOutcome::Unknown) {
        // When the outcome is still unknown, a fresh load gives up on the pending save, while a
        // save keeps it and goes on with its own write.
        if (!onSave)
            lostSave_.reset();
        return false;
    }
    // The outcome is known either way, so the pending save is finished with.
    lostSave_.reset();
    const QString server = modGeneral::dbConnection().ServerName();
    if (outcome == SaveOutcome::NotStored) {
        platform::MsgBox(QStringLiteral("与数据库服务器 %1 的连接在保存的最后一步中断。重新连接后"
                                        "核对：信息未保存。")
                             .arg(server),
                         platform::vbCritical, kTitle);
        // Returning true stops the save that asked for the check, so the user learns this before
        // deciding to save again.
        return true;
    }
    platform::MsgBox(QStringLiteral("与数据库服务器 %1 的连接在保存的最后一步中断。重新连接后"
                                    "核对：信息已经保存。")
                         .arg(server),
                     platform::vbInformation, kTitle);
    // As after a save that was answered: the screen shows the stored row.
    if (onSave) {
        // loaded_ takes the sent texts and shipId the saved row's id, so a new record becomes a
        // stored one, and the next save checks against what is now on the server.
        loaded_ = lost.sent;
        shipId = lost.id;
        CmdQuery->SetCaption(kChangeCaption);
    }
    return true;
}

bool frminfo::MayAddDespiteLikelyDuplicates() {
    // Name and country are checked as typed, before the trimming the save applies; with no match
    // the add goes ahead without asking.
    const QList<shipowner::NamedCompany> found = shipowner::LikelyDuplicatesOf(
        modGeneral::dbConnection(), Txt[kNameBox]->text(), Txt[kCountryBox]->text());
    if (found.isEmpty())
        return true;
    return platform::MsgBox(
               QStringLiteral("已有同名船东（%1），是否仍要增加？").arg(NamesOf(found)),
               platform::vbYesNo | platform::vbQuestion, kTitle) == platform::vbYes;
}

// A changed row leaves the screen as it is, so the user's edits stay. A deleted row switches to
// add mode but keeps the boxes, so the next save stores them as a new row.
void frminfo::ReportChangedElsewhere(bool deleted) {
    if (!deleted) {
        platform::MsgBox(QStringLiteral("这条信息在您打开之后已被其他人修改，信息未保存。"
                                        "请重新打开这条信息，查看修改后的内容。"),
                         platform::vbCritical, kTitle);
        return;
    }
    platform::MsgBox(QStringLiteral("这条信息在您打开之后已被其他人删除，信息未保存。"
                                    "再按“增加”可将它作为新信息保存。"),
                     platform::vbCritical, kTitle);
    loaded_.reset();
    shipId = -1;
    CmdQuery->SetCaption(kAddCaption);
}

void frminfo::SmartNetXpButton1_Click() {
    // A new record has no row to delete.
    if (shipId == -1)
        return;
    if (platform::MsgBox(QStringLiteral("是否要删除当前信息？"), platform::vbYesNo, kTitle) !=
        platform::vbYes)
        return;
    try {
        // Deletes through the same record query the screen reads by.
        modGeneral::dbConnection().Delete(shipowner::RecordQuery(shipId));
    } catch (const db::Error& error) {
        ReportFailure(QStringLiteral("删除失败："), error);
        return;
    }
    // After a delete the screen becomes an empty new record.
    ClearBoxes();
    loaded_.reset();
    shipId = -1;
    CmdQuery->SetCaption(kAddCaption);
}

void frminfo::CmdStop_Click() {
    // The window closes and shipId returns to -1, so the next opening without an id set starts a
    // new record.
    close();
    shipId = -1;
}

// Paints white, then the background picture at the top left, then one rule per field in the
// window-text colour; the labels are translucent, so the picture shows through them.
void frminfo::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.drawPixmap(0, 0, background_);
    painter.setPen(palette().color(QPalette::WindowText));
    for (const Field& field : kFields)
        painter.drawLine(Px(field.lineX1), Px(field.lineY), Px(field.lineX2), Px(field.lineY));
}
