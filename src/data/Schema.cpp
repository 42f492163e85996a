#include "data/Schema.h"

#include "data/Connection.h"
#include "data/Engine.h"
#include "data/History.h"
#include "data/SearchKey.h"
#include "data/ServerTriggers.h"
#include "data/ShipOwnerTable.h"
#include "data/Transaction.h"
#include "platform/PrivateFile.h"

#include <QDir>
#include <QFileInfo>

namespace schema {

const QList<Step>& DirectorySteps() {
    static const QList<Step> steps = {
        {1,
         [](db::Connection& connection) {
             // Sorting by a column: the file sorts with a function of the program's own.
             if (connection.IsServer())
                 for (const QString& statement : shipowner::ServerListOrderStatements())
                     connection.Execute(statement);
         }},
        {2,
         [](db::Connection& connection) {
             // Every change kept from now on.
             for (const QString& statement :
                  connection.IsServer()
                      ? history::ServerStatements(servertriggers::DirectorySchema(connection))
                      : history::FileStatements())
                 connection.Execute(statement);
         }},
        {3,
         [](db::Connection& connection) {
             // Searches that fold text and read pinyin.
             for (const QString& statement :
                  connection.IsServer()
                      ? searchkey::ServerStatements(servertriggers::DirectorySchema(connection))
                      : searchkey::FileStatements())
                 connection.Execute(statement);
             searchkey::BuildAll(connection.engine());
         }},
        {4,
         [](db::Connection& connection) {
             // A version keeps only what its change changed.
             history::KeepOnlyChangedFields(connection);
         }},
        {5,
         [](db::Connection& connection) {
             // On a server, a writer is the session's role with the desk's own name beside it,
             // and what the triggers write no desk can take or forge. The file has nothing to
             // change.
             if (connection.IsServer())
                 servertriggers::SecureDirectory(connection);
         }},
    };
    return steps;
}

int LatestVersion(const QList<Step>& steps) {
    return steps.isEmpty() ? 0 : steps.last().version;
}

UpgradeError::UpgradeError(const db::Error& cause, const QString& what)
    : db::Error(cause.kind(), QStringLiteral("%1: %2").arg(what, cause.message()),
                cause.engineCode()) {}

namespace {

// Removes what copies cut short left beside the file (NAME.partial and NAME.N.partial, with the
// engine's journal and log beside each): they are never complete, and only made again.
void RemoveCutShortCopies(const QString& base) {
    const QFileInfo info(base);
    QDir folder = info.absoluteDir();
    const QStringList leftovers =
        folder.entryList({info.fileName() + QStringLiteral(".partial*"),
                          info.fileName() + QStringLiteral(".*.partial*")},
                         QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : leftovers)
        folder.remove(name);
}

} // namespace

QString CopyBeforeUpgrade(db::Engine& engine, int version) {
    const QString base = QStringLiteral("%1.before-upgrade-%2").arg(engine.Location()).arg(version);
    RemoveCutShortCopies(base);
    // An upgrade tried again after it failed or was cut short finds its copy, complete under its
    // name, and uses it. An earlier copy that holds something else is never overwritten: the
    // new one takes the next free name.
    QString path = base;
    for (int n = 2; platform::NameTaken(path); ++n) {
        if (!platform::IsSymbolicLink(path) && QFileInfo(path).isFile() &&
            engine.SameContentAs(path))
            return path;
        path = QStringLiteral("%1.%2").arg(base).arg(n);
    }
    engine.BackUp(path);
    return path;
}

void BringUpToDate(db::Connection& connection, const QList<Step>& steps,
                   const std::function<void()>& beforeChanging) {
    db::Engine& engine = connection.engine();
    const int found = engine.SchemaVersion();
    const int latest = LatestVersion(steps);
    if (found > latest)
        throw db::Error(db::ErrorKind::NewerSchema,
                        QStringLiteral("the directory has layout version %1, made by a newer "
                                       "program; this one knows versions up to %2")
                            .arg(found)
                            .arg(latest));
    if (found == latest)
        return;
    if (beforeChanging)
        beforeChanging();
    if (engine.CanBackUp()) {
        try {
            CopyBeforeUpgrade(engine, found);
        } catch (const db::Error& error) {
            throw UpgradeError(error, QStringLiteral("no copy could be made before the upgrade"));
        }
    }
    try {
        db::Transaction transaction(connection, db::Transaction::Begin::Immediate);
        for (const Step& step : steps)
            if (step.version > found)
                step.apply(connection);
        engine.SetSchemaVersion(latest);
        transaction.commit();
    } catch (const db::Error& error) {
        throw UpgradeError(error, QStringLiteral("the upgrade from version %1 failed").arg(found));
    }
}

} // namespace schema
