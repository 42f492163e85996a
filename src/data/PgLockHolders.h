#pragma once

#include <QString>

namespace db {

class Engine;

// What a lock that was waited for in vain would have kept out, on a server's table.
enum class WantedLock {
    WholeTable, // every other writer: kept out by any lock but a reader's
    Row         // one row: kept out by another session's lock on the whole table
};

// The desks whose transactions hold locks on the table that keep out the wanted one, as each
// names itself to the server (its application name, else its account), joined by ", "; empty
// when there are none or they cannot be found. Asked outside any transaction.
QString TableLockHolders(Engine& engine, const QString& table, WantedLock wanted);

} // namespace db
