/*
 * Shows every stored version of one company and lets the user roll the company back to a chosen
 * version. ShowCompany sets companyId_ and calls LoadVersions. LoadVersions reads versions_ and
 * fills lstVersions row for row in the same order, treating the first entry as the latest. Each
 * row's change text comes from comparing that version with the entry after it in the list.
 * CmdRestore_Click uses Undelete or RestoreVersion, depending on whether the latest version is a
 * deletion, and then reloads.
 */
#include "screens/frmhistory.h"

#include "data/Connection.h"
#include "data/DbError.h"
#include "data/ShipOwnerTable.h"
#include "platform/MsgBox.h"
#include "platform/Twips.h"
#include "screens/DbMessages.h"
#include "screens/SmartNetXpButton.h"
#include "session/modGeneral.h"

#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <cstdio>

using platform::Px;
using platform::TwipsRect;

namespace {

const QString kTitle = QStringLiteral("提示:");

// Any change kind other than insert or delete, an unknown one included, is shown with the
// modification caption.
QString ChangeName(const QString& change) {
    return change == QLatin1String("insert")   ? QStringLiteral("增加")
           : change == QLatin1String("delete") ? QStringLiteral("删除")
                                               : QStringLiteral("修改");
}

} // namespace

frmhistory::frmhistory() {
    setObjectName(QStringLiteral("frmhistory"));
    setWindowTitle(QStringLiteral("历史记录"));
    SetFixedClientTwips(10500, 6300);
    PaintWhite();
    SetClosesOnEscape(true);

    lblHeader = new QLabel(this);
    lblHeader->setObjectName(QStringLiteral("lblHeader"));
    lblHeader->setGeometry(TwipsRect(240, 180, 10020, 300));
    lstVersions = new QTreeWidget(this);
    lstVersions->setObjectName(QStringLiteral("lstVersions"));
    lstVersions->setAccessibleName(QStringLiteral("版本列表"));
    lstVersions->setGeometry(TwipsRect(240, 600, 10020, 4920));
    lstVersions->setRootIsDecorated(false);
    lstVersions->setAllColumnsShowFocus(true);
    lstVersions->setWordWrap(true);
    lstVersions->setHeaderLabels({QStringLiteral("版本"), QStringLiteral("时间"),
                                  QStringLiteral("修改人"), QStringLiteral("操作"),
                                  QStringLiteral("修改内容")});
    // The fifth column, which holds the changes, gets no width here; the header stretches its last
    // section by default, and word wrap lets long change lists fit.
    for (const auto& [column, twips] : {std::pair{0, 700}, {1, 2000}, {2, 1900}, {3, 700}})
        lstVersions->setColumnWidth(column, Px(twips));
    CmdRestore = new SmartNetXpButton(QStringLiteral("恢复此版本"),
                                      QIcon(QStringLiteral(":/art/icon-save.png")), this);
    CmdRestore->setObjectName(QStringLiteral("CmdRestore"));
    CmdRestore->setFixedSize(platform::TwipsSize(1500, 315)); // room for its longer caption
    CmdRestore->move(Px(7365), Px(5760));
    CmdClose = new SmartNetXpButton(QStringLiteral("关闭"),
                                    QIcon(QStringLiteral(":/art/icon-exit.png")), this);
    CmdClose->setObjectName(QStringLiteral("CmdClose"));
    CmdClose->move(Px(9075), Px(5760));
    setTabOrder(lstVersions, CmdRestore);
    setTabOrder(CmdRestore, CmdClose);
    connect(CmdRestore, &QAbstractButton::clicked, this, &frmhistory::CmdRestore_Click);
    connect(CmdClose, &QAbstractButton::clicked, this, &QWidget::close);
}

// One window serves every company: each call replaces companyId_ and everything shown. The window
// is shown before the read happens.
void frmhistory::ShowCompany(qint64 companyId) {
    companyId_ = companyId;
    Show();
    LoadVersions();
    lstVersions->setFocus();
}

void frmhistory::LoadVersions() {
    lstVersions->clear();
    try {
        versions_ = history::VersionsOf(modGeneral::dbConnection(), companyId_);
    } catch (const db::Error& error) {
        std::fprintf(stderr, "orvandel: history: %s\n", qPrintable(error.details()));
        versions_.clear();
        // On failure the header carries the error and the list stays empty. The return skips the
        // header text and the button state set below, so Restore is turned off here explicitly.
        lblHeader->setText(QStringLiteral("无法读取历史记录：") +
                           DbFailureReason(error, modGeneral::dbConnection().ServerName()));
        CmdRestore->setEnabled(false);
        return;
    }
    for (int i = 0; i < versions_.size(); ++i) {
        const history::Version& version = versions_[i];
        // The entry after i is the older one, so Differences compares its values with this
        // version's, and the last row compares against an empty list. For example, with [v3, v2,
        // v1], row 0 compares v2 with v3, row 1 compares v1 with v2, and row 2 compares nothing
        // with v1.
        const QStringList changes = history::Differences(
            i + 1 < versions_.size() ? versions_[i + 1].values : QVariantList(), version.values);
        // A deletion row shows a fixed marker in the changes column instead of the joined
        // differences.
        auto* item = new QTreeWidgetItem(
            lstVersions,
            {QString::number(version.version), history::LocalTimeText(version.at),
             version.author.Text(), ChangeName(version.change),
             version.change == QLatin1String("delete") ? QStringLiteral("（已删除）")
                                                       : changes.join(QStringLiteral("；"))});
        // The tooltip holds the same changes, one per line, whether or not the row is a deletion.
        item->setToolTip(4, changes.join(QLatin1Char('\n')));
    }
    // The name and the last change are taken from the first entry, the latest version.
    lblHeader->setText(versions_.isEmpty()
                           ? QStringLiteral("编号 %1：没有历史记录。").arg(companyId_)
                           : QStringLiteral("%1（编号 %2）    最后修改：%3，%4")
                                 .arg(versions_.first().Text(QStringLiteral("公司名称")))
                                 .arg(companyId_)
                                 .arg(history::LocalTimeText(versions_.first().at),
                                      versions_.first().author.Text()));
    if (lstVersions->topLevelItemCount() > 0)
        lstVersions->setCurrentItem(lstVersions->topLevelItem(0));
    CmdRestore->setEnabled(!versions_.isEmpty() && modGeneral::mayChange);
    if (!modGeneral::mayChange)
        CmdRestore->setToolTip(QStringLiteral("此工作站只能查看，不能修改"));
}

void frmhistory::CmdRestore_Click() {
    // -1 when there is no current item; the bound check keeps the index inside versions_.
    const int row = lstVersions->indexOfTopLevelItem(lstVersions->currentItem());
    if (row < 0 || row >= versions_.size())
        return;
    // A copy of the entry, so it does not depend on versions_, which LoadVersions replaces at the
    // end.
    const history::Version chosen = versions_[row];
    // Restoring to a deletion record is refused; the user has to pick a version from before it.
    if (chosen.change == QLatin1String("delete")) {
        platform::MsgBox(QStringLiteral("这个版本是删除记录，请选择删除之前的版本。"),
                         platform::vbExclamation, kTitle);
        return;
    }
    if (platform::MsgBox(
            QStringLiteral("确实要将这条船东信息恢复为版本 %1 吗？").arg(chosen.version),
            platform::vbYesNo | platform::vbQuestion, kTitle) != platform::vbYes)
        return;
    try {
        db::Connection& connection = modGeneral::dbConnection();
        // When the latest version is a deletion, the row is brought back with the chosen values.
        // Otherwise RestoreVersion also gets the latest version number the list was built from,
        // and a mismatch on the server comes back as RowChangedError below.
        if (versions_.first().change == QLatin1String("delete"))
            history::Undelete(connection, chosen);
        else
            history::RestoreVersion(connection, chosen, versions_.first().version);
        platform::MsgBox(QStringLiteral("恢复成功"), platform::vbInformation, kTitle);
    } catch (const db::RowChangedError&) {
        platform::MsgBox(QStringLiteral("这条信息在您打开历史记录之后已被其他人修改或删除，"
                                        "未恢复。请查看刷新后的历史记录。"),
                         platform::vbCritical, kTitle);
    } catch (const db::Error& error) {
        std::fprintf(stderr, "orvandel: restore: %s\n", qPrintable(error.details()));
        platform::MsgBox(QStringLiteral("恢复失败：") +
                             DbFailureReason(error, modGeneral::dbConnection().ServerName()),
                         platform::vbCritical, kTitle);
    }
    // Reloads after success or failure, so the list and the header show the server's current
    // history.
    LoadVersions();
}
