/*
 * Builds the SQL that secures a directory on a PostgreSQL server. DirectorySchema finds the schema
 * that holds the ship-owner table. InSchema names tables inside that schema. OwnersFunction and
 * RowTrigger write trigger functions, and the triggers that run them, through InSchema, so the
 * schema they are given must already be quoted as DirectorySchema returns it. SecureDirectory runs
 * the layout-5 step: it moves the writers table to a (who, desk) key and redefines the history's
 * and the search keys' trigger functions.
 */
#include "data/ServerTriggers.h"

#include "data/Connection.h"
#include "data/DbError.h"
#include "data/Engine.h"
#include "data/History.h"
#include "data/Recordset.h"
#include "data/SearchKey.h"
#include "data/ShipOwnerTable.h"

namespace servertriggers {

// to_regclass gives null when no such table exists, and a temporary table is skipped, so coalesce
// falls back to current_schema(). That is null when the search path names no existing schema.
QString DirectorySchema(db::Connection& connection) {
    db::Recordset found;
    // The table's name is the program's own, never a user's text.
    found.Open(QStringLiteral("SELECT coalesce((SELECT n.nspname FROM pg_catalog.pg_class c JOIN "
                              "pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE c.oid = "
                              "pg_catalog.to_regclass('%1') AND c.relpersistence <> 't'), "
                              "pg_catalog.current_schema()) AS schema")
                   .arg(shipowner::kTable.toLower()),
               connection);
    const QVariant schema = found.Field(QStringLiteral("schema"));
    if (schema.isNull())
        throw db::Error(db::ErrorKind::NotADirectory,
                        QStringLiteral("the search path names no schema to keep the directory in"));
    // Quoted, so that InSchema can join it to a table's name as it stands.
    return db::QuoteIdentifier(schema.toString());
}

QString InSchema(const QString& schema, const QString& table) {
    // Only the table is lower-cased, as the server folds unquoted names; for example "public" and
    // kTable give public.orvandel.
    return schema + QLatin1Char('.') + table.toLower();
}

QStringList OwnersFunction(const QString& schema, const QString& name, const QString& body) {
    const QString function = InSchema(schema, name) + QStringLiteral("()");
    return {QStringLiteral("CREATE OR REPLACE FUNCTION %1 RETURNS trigger LANGUAGE plpgsql "
                           "SECURITY DEFINER SET search_path = pg_catalog, %2, pg_temp AS $$ %3 $$")
                .arg(function, schema, body),
            QStringLiteral("REVOKE ALL ON FUNCTION %1 FROM PUBLIC").arg(function)};
}

QString RowTrigger(const QString& schema, const QString& prefix, const QString& event,
                   const QString& when, const QString& function) {
    // For example, prefix p, event INSERT and an empty `when` give "CREATE TRIGGER p_insert AFTER
    // INSERT ON s.orvandel FOR EACH ROW EXECUTE FUNCTION s.f()".
    return QStringLiteral("CREATE TRIGGER %1_%2 AFTER %3 ON %4 FOR EACH ROW%5 EXECUTE FUNCTION "
                          "%6()")
        .arg(prefix, event.toLower(), event, InSchema(schema, shipowner::kTable), when,
             InSchema(schema, function));
}

void SecureDirectory(db::Connection& connection) {
    const QString schema = DirectorySchema(connection);
    const std::optional<QStringList> writers =
        connection.engine().TableColumns(InSchema(schema, history::kWritersTable));
    // With no writers table there is nothing to change; a table that already has desk is left
    // alone, so a second run skips this block.
    if (writers && !writers->contains(QStringLiteral("desk"))) {
        const QString table = InSchema(schema, history::kWritersTable);
        // Each writer was one name: the role and the desk's name in brackets. Those names stay
        // as they are, with no desk of their own: which of them a desk made up cannot be told.
        connection.Execute(
            QStringLiteral("ALTER TABLE %1 ADD COLUMN desk text NOT NULL DEFAULT ''").arg(table));
        // Every unique constraint goes, whatever its name, so only the (who, desk) one added next
        // remains.
        connection.Execute(
            QStringLiteral("DO $$ DECLARE c name; BEGIN FOR c IN SELECT conname FROM "
                           "pg_catalog.pg_constraint WHERE conrelid = '%1'::regclass AND contype "
                           "= 'u' LOOP EXECUTE format('ALTER TABLE %1 DROP CONSTRAINT %I', c); END "
                           "LOOP; END $$")
                .arg(table));
        connection.Execute(
            QStringLiteral("ALTER TABLE %1 ADD CONSTRAINT orvandel_writers_author UNIQUE (who, "
                           "desk)")
                .arg(table));
    }
    // These run on every call; CREATE OR REPLACE redefines the functions in place.
    for (const QString& statement :
         history::ServerFunctionStatements(schema) + searchkey::ServerFunctionStatements(schema))
        connection.Execute(statement);
}

} // namespace servertriggers
