#include "data/PgLockHolders.h"

#include "data/DbError.h"
#include "data/Engine.h"

namespace db {

QString TableLockHolders(Engine& engine, const QString& table, WantedLock wanted) {
    const QString modes =
        wanted == WantedLock::WholeTable
            ? QStringLiteral("l.mode <> 'AccessShareLock'")
            : QStringLiteral("l.mode IN ('ExclusiveLock', 'AccessExclusiveLock')");
    // The table's name is the program's own; it is spelled as the program's statements spell it.
    const QString sql =
        QStringLiteral("SELECT string_agg(DISTINCT coalesce(nullif(a.application_name, ''), "
                       "a.usename::text), ', ') FROM pg_locks l JOIN pg_stat_activity a ON a.pid "
                       "= l.pid WHERE l.locktype = 'relation' AND l.granted AND l.pid <> "
                       "pg_backend_pid() AND l.relation = to_regclass('%1') AND %2")
            .arg(table, modes);
    try {
        const std::unique_ptr<RowStream> holders = engine.Query(sql);
        QString names;
        while (holders->Next())
            names = holders->Value(0).toString();
        return names;
    } catch (const Error&) {
        // Who holds it is a courtesy; the refusal stands without it.
        return QString();
    }
}

} // namespace db
