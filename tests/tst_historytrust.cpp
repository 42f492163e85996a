// On a server, a desk that may change companies (a role with exactly the rights the README grants
// a clerk) can neither hide a change from the history nor record it under another desk's name:
// the trigger functions run as the directory's owner and take nothing from the desk's temporary
// tables, and the author is the session's role, with the desk's own name for itself beside it.
#include "data/Connection.h"
#include "data/DatabaseFile.h"
#include "data/DbError.h"
#include "data/Engine.h"
#include "data/History.h"
#include "data/Recordset.h"
#include "data/Schema.h"
#include "data/ServerConfig.h"
#include "data/ShipOwnerTable.h"
#include "data/Transaction.h"
#include "platform/CommonControls.h"
#include "screens/frmhistory.h"
#include "session/modGeneral.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QLabel>
#include <QTreeWidget>
#include <QtTest>

namespace {

const QString kClerk = QStringLiteral("orvandel_clerk_trust");
const QString kClerkDesk = QStringLiteral("alice@desk3");

// The rights the README grants a desk that adds and changes companies.
const QStringList kClerkGrants = {
    QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON orvandel TO %1"),
    QStringLiteral("GRANT SELECT ON orvandel_schema, orvandel_history, orvandel_writers TO %1"),
    QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON orvandel_search_key TO %1"),
    QStringLiteral("GRANT USAGE, SELECT, UPDATE ON SEQUENCE orvandel_id_seq TO %1"),
};

const QStringList kFunctions = {QStringLiteral("orvandel_history_row()"),
                                QStringLiteral("orvandel_search_key_row()")};

QVariant One(db::Connection& connection, const QString& sql) {
    db::Recordset rs;
    rs.Open(sql, connection);
    return rs.AtEnd() ? QVariant(QStringLiteral("<no row>")) : rs.Field(QStringLiteral("v"));
}

// The statements of the fixture, each ended by a line holding only "--".
QStringList FixtureStatements(const QString& name) {
    QFile file(QStringLiteral(ORVANDEL_FIXTURES "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList statements;
    QString statement;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line == QLatin1String("--")) {
            statements.append(statement);
            statement.clear();
        } else if (!line.startsWith(QLatin1String("-- "))) {
            statement += line + QLatin1Char('\n');
        }
    }
    return statements;
}

} // namespace

class TestHistoryTrust : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void desksTemporaryTableTakesNothing_data();
    void desksTemporaryTableTakesNothing();
    void functionsHaveAFixedPathAndAreCalledOnlyAsTriggers();
    void authorIsTheRoleAndTheDeskOnlyDescribesItself();
    void upgradeSecuresADirectoryOfLayout4();

private:
    db::Connection& owner() { return modGeneral::dbConnection(); }
    // Connects as the clerk's role; the desk names itself as given.
    void connectClerk(const QString& desk);
    // As the clerk: a temporary table of the name of one of the history's tables, made so that
    // it would take the history row, or name the owner's desk as the writer.
    void makeTemporaryTable(const QString& table);
    // As the clerk: changes a company's telephone; returns the company's id.
    qint64 changeAsClerk(const QString& tel);
    // The newest version of the company: in the real history, with its change and author.
    void checkRecorded(qint64 id, const QString& tel);

    std::unique_ptr<SystemDirFixture> dir_;
    db::Connection clerk_;
    QString ownerRole_;
    qint64 company_ = 0;
};

void TestHistoryTrust::initTestCase() {
    QVERIFY2(HasTestServer(), kNeedsTestServer);
    qputenv("ORVANDEL_TEST_ENGINE", "server"); // about the server only
    platform::SetUpApplication();
}

void TestHistoryTrust::init() {
    dir_ = std::make_unique<SystemDirFixture>();
    dir_->CreateDatabase(owner());
    owner().Execute(QStringLiteral("DO $$BEGIN CREATE ROLE %1 LOGIN; EXCEPTION WHEN "
                                   "duplicate_object THEN NULL; END$$")
                        .arg(kClerk));
    for (const QString& grant : kClerkGrants)
        owner().Execute(grant.arg(kClerk));
    ownerRole_ = One(owner(), QStringLiteral("SELECT session_user AS v")).toString();
    // A change by the owner's desk: a writer the clerk might want to pass as.
    company_ = InsertCompany(owner(), {{QStringLiteral("公司名称"), "远洋航运"}});
}

void TestHistoryTrust::cleanup() {
    frmhistory::instance().close();
    clerk_.Close();
    owner().Close();
    dir_.reset();
}

void TestHistoryTrust::connectClerk(const QString& desk) {
    clerk_.Close();
    clerk_.Open(
        serverconf::ServerConnectionString(
            TestServer() + QStringLiteral(" user=%1 application_name='%2'").arg(kClerk, desk)),
        QString(), QString());
}

void TestHistoryTrust::makeTemporaryTable(const QString& table) {
    if (table == history::kTable) {
        clerk_.Execute(QStringLiteral(
            "CREATE TEMP TABLE orvandel_history (company_id bigint, version integer, change text, "
            "changed_at bigint, writer bigint, changed bigint, before text)"));
    } else {
        // Every name the clerk's change could be looked up by, as the owner's writer.
        const qint64 ownersWriter =
            One(clerk_, QStringLiteral("SELECT min(id) AS v FROM orvandel_writers WHERE who LIKE "
                                       "'%1%'")
                            .arg(ownerRole_))
                .toLongLong();
        clerk_.Execute(QStringLiteral("CREATE TEMP TABLE orvandel_writers (id bigint, who text, "
                                      "desk text)"));
        clerk_.Execute(QStringLiteral("INSERT INTO pg_temp.orvandel_writers VALUES (%1, '%2 (%3)', "
                                      "''), (%1, '%2', '%3')")
                           .arg(ownersWriter)
                           .arg(kClerk, kClerkDesk));
    }
    // So that the functions, running as the owner, may write into it.
    clerk_.Execute(QStringLiteral("GRANT ALL ON pg_temp.%1 TO %2").arg(table, ownerRole_));
}

qint64 TestHistoryTrust::changeAsClerk(const QString& tel) {
    clerk_.Execute(
        QStringLiteral("UPDATE orvandel SET tel='%1' WHERE id=%2").arg(tel).arg(company_));
    return company_;
}

void TestHistoryTrust::checkRecorded(qint64 id, const QString& tel) {
    const QList<history::Version> versions = history::VersionsOf(owner(), id);
    QVERIFY(!versions.isEmpty());
    const history::Version& newest = versions.first();
    QCOMPARE(newest.change, QStringLiteral("update"));
    QCOMPARE(newest.Text(QStringLiteral("tel")), tel);
    QCOMPARE(newest.author.who, kClerk);
    QCOMPARE(newest.author.desk, kClerkDesk);
}

void TestHistoryTrust::desksTemporaryTableTakesNothing_data() {
    QTest::addColumn<QString>("table");
    QTest::newRow("the history's own") << history::kTable;
    QTest::newRow("the writers'") << history::kWritersTable;
}

void TestHistoryTrust::desksTemporaryTableTakesNothing() {
    QFETCH(QString, table);
    connectClerk(kClerkDesk);
    makeTemporaryTable(table);
    const qint64 id = changeAsClerk(QStringLiteral("HIDDEN"));
    checkRecorded(id, QStringLiteral("HIDDEN"));
    if (QTest::currentTestFailed())
        return;
    if (table == history::kTable)
        QCOMPARE(One(clerk_, QStringLiteral("SELECT count(*) AS v FROM pg_temp.orvandel_history"))
                     .toLongLong(),
                 0);
    // And after the session, the version is still there.
    clerk_.Close();
    checkRecorded(id, QStringLiteral("HIDDEN"));
}

void TestHistoryTrust::functionsHaveAFixedPathAndAreCalledOnlyAsTriggers() {
    for (const QString& function : kFunctions) {
        const QString of =
            QStringLiteral(" FROM pg_proc WHERE oid = '%1'::regprocedure").arg(function);
        QCOMPARE(One(owner(), QStringLiteral("SELECT prosecdef AS v") + of).toString(),
                 QStringLiteral("t"));
        QCOMPARE(One(owner(), QStringLiteral("SELECT array_to_string(proconfig, ';') AS v") + of)
                     .toString(),
                 QStringLiteral("search_path=pg_catalog, public, pg_temp"));
        for (const QString& role : {kClerk, QStringLiteral("public")})
            QCOMPARE(One(owner(), QStringLiteral("SELECT has_function_privilege('%1', '%2', "
                                                 "'EXECUTE')::text AS v")
                                      .arg(role, function))
                         .toString(),
                     QStringLiteral("false"));
    }
    // The clerk's saves still run them.
    connectClerk(kClerkDesk);
    checkRecorded(changeAsClerk(QStringLiteral("+30 1")), QStringLiteral("+30 1"));
}

// A desk that names itself as the owner's desk is still recorded by its role; the history window
// and the tool show the name as the desk's own description.
void TestHistoryTrust::authorIsTheRoleAndTheDeskOnlyDescribesItself() {
    const QString ownersDesk = db::DeskName();
    connectClerk(ownersDesk);
    const qint64 id = changeAsClerk(QStringLiteral("2"));
    const history::Version newest = history::VersionsOf(owner(), id).first();
    QCOMPARE(newest.author.who, kClerk);
    QCOMPARE(newest.author.desk, ownersDesk);
    const QString shown = QStringLiteral("%1（工作站自称：%2）").arg(kClerk, ownersDesk);

    frmhistory& window = frmhistory::instance();
    window.ShowCompany(id);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* versions = window.findChild<QTreeWidget*>(QStringLiteral("lstVersions"));
    QCOMPARE(versions->topLevelItem(0)->text(2), shown);
    QCOMPARE(versions->topLevelItem(1)->text(2),
             QStringLiteral("%1（工作站自称：%2）").arg(ownerRole_, ownersDesk));
    QVERIFY(window.findChild<QLabel*>(QStringLiteral("lblHeader"))->text().endsWith(shown));

    const ToolRun run = RunTool(dir_->path(), {QStringLiteral("history"), QString::number(id)});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY2(run.out.section(QLatin1Char('\n'), 0, 0)
                 .endsWith(QStringLiteral("%1 (desk's own name: %2)").arg(kClerk, ownersDesk)),
             qPrintable(run.out));
}

// A server of layout 4 has the functions as the program before made them: a desk's temporary
// table took the history row. The upgrade defines them again; a version recorded before it
// keeps its writer's name as it was.
void TestHistoryTrust::upgradeSecuresADirectoryOfLayout4() {
    const QStringList functions = FixtureStatements(QStringLiteral("server-layout4-functions.sql"));
    QCOMPARE(functions.size(), 2);
    {
        db::Transaction transaction(owner());
        // A writer was one name then: the role and the desk in brackets.
        owner().Execute(QStringLiteral("UPDATE orvandel_writers SET who = who || ' (' || desk || "
                                       "')'"));
        owner().Execute(QStringLiteral("ALTER TABLE orvandel_writers DROP CONSTRAINT "
                                       "orvandel_writers_author"));
        owner().Execute(QStringLiteral("ALTER TABLE orvandel_writers DROP COLUMN desk"));
        owner().Execute(QStringLiteral("ALTER TABLE orvandel_writers ADD UNIQUE (who)"));
        for (const QString& function : functions)
            owner().Execute(function);
        owner().Execute(QStringLiteral("GRANT EXECUTE ON FUNCTION %1 TO PUBLIC")
                            .arg(kFunctions.join(QStringLiteral(", "))));
        owner().engine().SetSchemaVersion(4);
        transaction.commit();
    }
    // The hole: the version went into the clerk's temporary table.
    connectClerk(kClerkDesk);
    makeTemporaryTable(history::kTable);
    changeAsClerk(QStringLiteral("HIDDEN"));
    QCOMPARE(history::VersionsOf(owner(), company_).size(), 1);
    clerk_.Close();
    // A version written the old way.
    connectClerk(kClerkDesk);
    changeAsClerk(QStringLiteral("before the upgrade"));
    clerk_.Close();

    owner().Close();
    dbfile::OpenDirectory(owner(), dir_->connectionString());
    QCOMPARE(owner().engine().SchemaVersion(), 5);
    QCOMPARE(schema::LatestVersion(), 5);
    QList<history::Version> versions = history::VersionsOf(owner(), company_);
    QCOMPARE(versions.size(), 2);
    QCOMPARE(versions.first().author.who, QStringLiteral("%1 (%2)").arg(kClerk, kClerkDesk));
    QCOMPARE(versions.first().author.desk, QString());
    QCOMPARE(versions.first().author.Text(), QStringLiteral("%1 (%2)").arg(kClerk, kClerkDesk));

    for (const QString& table : {history::kTable, history::kWritersTable}) {
        connectClerk(kClerkDesk);
        makeTemporaryTable(table);
        checkRecorded(changeAsClerk(table), table);
        clerk_.Close();
    }
    for (const QString& function : kFunctions)
        QCOMPARE(One(owner(), QStringLiteral("SELECT has_function_privilege('public', '%1', "
                                             "'EXECUTE')::text AS v")
                                  .arg(function))
                     .toString(),
                 QStringLiteral("false"));
}

QTEST_MAIN(TestHistoryTrust)
#include "tst_historytrust.moc"
