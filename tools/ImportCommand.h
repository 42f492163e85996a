#pragma once

#include "exchange/DirectoryImport.h"

#include <QString>
#include <QStringList>

namespace db {
class Connection;
}

// The database tool's import command: a CSV file or a sheet of a workbook into the directory.
namespace importcommand {

struct Request {
    QString file;
    bool workbook = false;
    exchange::ImportOptions options;
};

// The request the arguments make; false, with `error` saying what, for a mistake in them.
bool Parse(const QStringList& arguments, Request* request, QString* error);
// Imports, lists the problems and likely duplicates on stderr and says on stdout what was
// written; returns the exit status.
int Run(db::Connection& connection, Request request);

} // namespace importcommand
