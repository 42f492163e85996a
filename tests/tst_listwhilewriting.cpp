// A list still being read (the query screen's fill) while the same connection writes: a version
// restored or a company brought back from the history window, a reindex, an import, a
// transaction of the program's own. The write is made, and the list still gives every row it
// would have given.
#include "data/Connection.h"
#include "data/DbError.h"
#include "data/Engine.h"
#include "data/History.h"
#include "data/Recordset.h"
#include "data/SearchKey.h"
#include "data/ShipOwnerTable.h"
#include "data/Transaction.h"
#include "exchange/DirectoryImport.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QtTest>

namespace {

// More than a server hands out in its first batches, so that a batch is still on its way.
constexpr int kListed = 300;
constexpr int kReadBefore = 60;

} // namespace

class TestListWhileWriting : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void writeWhileAListIsOpen_data();
    void writeWhileAListIsOpen();

private:
    // Makes the change; returns what then reads as proof that it was made.
    QString write(const QString& what);

    std::unique_ptr<SystemDirFixture> dir_;
    db::Connection connection_;
    qint64 changed_ = 0; // changed twice, for a restore
    QList<history::Version> changedVersions_;
    history::Version deleted_; // deleted, for an undelete
    QList<qint64> listed_;     // newest first
};

void TestListWhileWriting::init() {
    dir_ = std::make_unique<SystemDirFixture>();
    dir_->CreateDatabase(connection_);
    const qint64 gone = InsertCompany(connection_, {{QStringLiteral("公司名称"), "已删除"}});
    connection_.Delete(shipowner::RecordQuery(gone));
    deleted_ = history::Deleted(connection_).value(0);
    listed_.clear();
    for (int i = 0; i < kListed; ++i)
        listed_.prepend(InsertCompany(
            connection_, {{QStringLiteral("公司名称"), QStringLiteral("第%1家").arg(i)}}));
    changed_ = listed_.last();
    for (const char* tel : {"1", "2"})
        connection_.engine().UpdateRow(shipowner::kTable, {QStringLiteral("tel")},
                                       {QString::fromLatin1(tel)}, shipowner::kId, changed_);
    changedVersions_ = history::VersionsOf(connection_, changed_);
}

void TestListWhileWriting::cleanup() {
    connection_.Close();
    dir_.reset();
}

QString TestListWhileWriting::write(const QString& what) {
    if (what == QLatin1String("restore a version")) {
        history::RestoreVersion(connection_, changedVersions_.value(1),
                                changedVersions_.value(0).version);
        return StoredValue(connection_, changed_, QStringLiteral("tel")).toString();
    }
    if (what == QLatin1String("undelete")) {
        history::Undelete(connection_, deleted_);
        return StoredValue(connection_, deleted_.companyId, QStringLiteral("公司名称")).toString();
    }
    if (what == QLatin1String("reindex"))
        return QString::number(searchkey::Reindex(connection_));
    if (what == QLatin1String("import")) {
        const QString csv = QDir(dir_->path()).filePath(QStringLiteral("one.csv"));
        QFile file(csv);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(QStringLiteral("公司名称,tel\n导入公司,9\n").toUtf8()) < 0)
            return QStringLiteral("cannot write %1").arg(csv);
        file.close();
        return QString::number(exchange::ImportCsv(connection_, csv, {}).added);
    }
    db::Transaction transaction(connection_, db::Transaction::Begin::Immediate);
    InsertCompany(connection_, {{QStringLiteral("公司名称"), "事务中增加"}});
    transaction.commit();
    return QString::number(RowCount(connection_));
}

void TestListWhileWriting::writeWhileAListIsOpen_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("madeIt");
    QTest::newRow("restore a version") << "restore a version"
                                       << "1";
    QTest::newRow("undelete") << "undelete"
                              << "已删除";
    QTest::newRow("reindex") << "reindex" << QString::number(kListed);
    QTest::newRow("import") << "import"
                            << "1";
    QTest::newRow("a transaction") << "a transaction" << QString::number(kListed + 1);
}

void TestListWhileWriting::writeWhileAListIsOpen() {
    QFETCH(QString, what);
    QFETCH(QString, madeIt);
    db::Recordset list;
    list.Open(shipowner::ListQuery(QString(), QString()), connection_, db::adOpenUnspecified,
              db::adLockReadOnly);
    QList<qint64> read;
    for (int i = 0; i < kReadBefore && !list.AtEnd(); ++i, list.MoveNext())
        read.append(list.Field(shipowner::kId).toLongLong());
    // Only the list reads: no transaction of the program's is open for a write to join.
    QVERIFY(!connection_.engine().InTransaction());
    try {
        QCOMPARE(write(what), madeIt);
    } catch (const db::Error& error) {
        QFAIL(qPrintable(error.details()));
    }
    QVERIFY(!connection_.engine().InTransaction());
    for (; !list.AtEnd(); list.MoveNext())
        read.append(list.Field(shipowner::kId).toLongLong());
    QCOMPARE(read, listed_);
}

QTEST_GUILESS_MAIN(TestListWhileWriting)
#include "tst_listwhilewriting.moc"
