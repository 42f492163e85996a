#pragma once

#include <QString>
#include <QStringList>

namespace db {
class Connection;
}

// On a server, the triggers that keep the history and the search keys call functions that run as
// the directory's owner (SECURITY DEFINER), so that a desk may change companies without rights on
// what the triggers write. Such a function is written as PostgreSQL advises: every table named
// with its schema, a search path of the system catalog and the directory's schema with the
// session's temporary tables last (a desk's temporary table of the same name takes nothing), and
// no right for anyone to call it other than as a trigger.
namespace servertriggers {

// The directory's schema, quoted: that of the ship-owner table, or for a directory still to be
// made, the one this session makes tables in.
QString DirectorySchema(db::Connection& connection);

// A table of the directory's schema, as a function's body names it.
QString InSchema(const QString& schema, const QString& table);

// The statements that define (or redefine) a trigger function of the directory's schema that runs
// as its owner, with `body` as its PL/pgSQL (DECLARE ... END), and take everyone's right to call
// it.
QStringList OwnersFunction(const QString& schema, const QString& name, const QString& body);

// The trigger that runs such a function for each row of the ship-owner table after the event
// (INSERT, UPDATE or DELETE); `when` is the condition, with its leading " WHEN", or empty.
QString RowTrigger(const QString& schema, const QString& prefix, const QString& event,
                   const QString& when, const QString& function);

// Layout 5 on a server: the writers of the history kept as the session's role and, beside it,
// the name the desk gave itself; the history's and the search keys' functions defined again as
// above.
void SecureDirectory(db::Connection& connection);

} // namespace servertriggers
