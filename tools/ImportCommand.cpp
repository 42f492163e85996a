/*
 * Turns the import command's arguments into a Request and carries it out, reporting findings on
 * stderr and the result on stdout. Parse must succeed first: it fills in the options and the file,
 * decides from the file name whether the file is a workbook, and refuses options that do not fit
 * that format. Run passes the options to exchange::ImportCsv for both kinds of file and turns a
 * busy directory into a plain message. It then lists the problems and likely duplicates and
 * returns 1 when they blocked the write, else 0 with a summary of what was added and updated.
 */
#include "tools/ImportCommand.h"

#include "data/DbError.h"
#include "exchange/TableFile.h"
#include "tools/Counted.h"

#include <cstdio>
#include <unistd.h>

namespace importcommand {

namespace {

// Gives the same prefixed stderr line and status 1 as the main tool's failures.
int Fail(const QString& message) {
    std::fprintf(stderr, "orvandel-db: %s\n", qPrintable(message));
    return 1;
}

QString Describe(const exchange::ImportProblem& problem) {
    QString where =
        problem.line > 0 ? QStringLiteral("line %1").arg(problem.line) : QStringLiteral("file");
    if (!problem.column.isEmpty())
        where += QStringLiteral(", column %1").arg(problem.column);
    if (!problem.value.isEmpty())
        where += QStringLiteral(", value \"%1\"").arg(problem.value);
    return where + QStringLiteral(": ") + problem.reason;
}

QString Describe(const exchange::ImportDuplicate& duplicate) {
    return QStringLiteral("line %1, name \"%2\", country \"%3\": likely a duplicate of %4")
        .arg(duplicate.line)
        .arg(duplicate.name, duplicate.country,
             duplicate.storedId != 0 ? QStringLiteral("id %1").arg(duplicate.storedId)
                                     : QStringLiteral("line %1").arg(duplicate.earlierLine));
}

// Lists the problems and the likely duplicates of an import, the first of each on stderr.
void ListFindings(const QString& file, const exchange::ImportResult& result) {
    // The counts can be larger than the lists. With problemCount 25 and 20 problems listed, one
    // more line says "and 5 more problems"; duplicates are handled the same way.
    for (const exchange::ImportProblem& problem : result.problems)
        std::fprintf(stderr, "%s: %s\n", qPrintable(file), qPrintable(Describe(problem)));
    if (result.problemCount > result.problems.size())
        std::fprintf(stderr, "%s: and %s more\n", qPrintable(file),
                     qPrintable(Counted(result.problemCount - result.problems.size(), "problem",
                                        "problems")));
    for (const exchange::ImportDuplicate& duplicate : result.duplicates)
        std::fprintf(stderr, "%s: %s\n", qPrintable(file), qPrintable(Describe(duplicate)));
    if (result.duplicateCount > result.duplicates.size())
        std::fprintf(stderr, "%s: and %s more\n", qPrintable(file),
                     qPrintable(Counted(result.duplicateCount - result.duplicates.size(),
                                        "likely duplicate", "likely duplicates")));
}

// Why an import that found the directory busy wrote nothing: the desks saving now, where the
// server names them.
QString Busy(const db::Error& error) {
    // Only a LockHeldError can name a holder. Any other busy error, or a holder that is empty,
    // falls back to the general wording.
    const auto* held = dynamic_cast<const db::LockHeldError*>(&error);
    const QString who = held != nullptr && !held->holder().isEmpty()
                            ? held->holder()
                            : QStringLiteral("another desk or program");
    return QStringLiteral("nothing was written: the directory is busy, companies are being saved "
                          "by %1; try again when the saving is done")
        .arg(who);
}

} // namespace

bool Parse(const QStringList& arguments, Request* request, QString* error) {
    exchange::ImportOptions& options = request->options;
    QString& file = request->file;
    // refuse stores the message and returns false, so each rejected case is a single return
    // statement.
    const auto refuse = [error](const QString& why) {
        *error = why;
        return false;
    };
    // Options that take a value consume the next argument with ++i. An option like that in the
    // last position fails its size check, falls to the final else and is reported as incomplete.
    for (int i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QStringLiteral("--dry-run")) {
            options.dryRun = true;
        } else if (arguments[i] == QStringLiteral("--allow-duplicates")) {
            options.allowDuplicates = true;
        } else if (arguments[i] == QStringLiteral("--encoding") && i + 1 < arguments.size()) {
            options.encoding = arguments[++i];
        } else if (arguments[i] == QStringLiteral("--separator") && i + 1 < arguments.size()) {
            const QString separator = arguments[++i];
            // Either the word "tab" or a single comma, semicolon or tab character is accepted.
            // Anything else, such as "|" or ",;", maps to 0 and is refused.
            options.separator =
                separator == QStringLiteral("tab") ? '\t'
                : separator.size() == 1 && QStringLiteral(",;\t").contains(separator)
                    ? separator.at(0).toLatin1()
                    : 0;
            if (options.separator == 0)
                return refuse(QStringLiteral("import: --separator takes , ; or tab"));
        } else if (arguments[i] == QStringLiteral("--sheet") && i + 1 < arguments.size()) {
            options.sheet = arguments[++i];
        } else if (!arguments[i].startsWith(QLatin1String("--")) && file.isEmpty()) {
            file = arguments[i];
        } else {
            return refuse(
                QStringLiteral("import: unknown or incomplete option %1").arg(arguments[i]));
        }
    }
    if (file.isEmpty())
        return refuse(QStringLiteral("import: give the CSV or Excel (.xlsx) file to read"));
    exchange::FileFormat format = exchange::FileFormat::Csv;
    // When FormatOf does not recognise the extension, the file counts as CSV rather than a
    // workbook.
    request->workbook = exchange::FormatOf(file, format) && format == exchange::FileFormat::Xlsx;
    const bool workbook = request->workbook;
    // A workbook's cells carry their own characters; a CSV file has no sheets.
    if (workbook && !options.encoding.isEmpty())
        return refuse(QStringLiteral("import: --encoding means nothing for an Excel workbook"));
    if (!workbook && !options.sheet.isEmpty())
        return refuse(QStringLiteral("import: --sheet is for an Excel workbook (.xlsx)"));
    return true;
}

// The request arrives by value, so the progress callback set below changes only this copy.
int Run(db::Connection& connection, Request request) {
    exchange::ImportOptions& options = request.options;
    const QString& file = request.file;
    const bool workbook = request.workbook;
    // Progress is drawn only on a terminal, because it rewrites the line with '\r'; stderr
    // redirected to a file gets none of it.
    const bool terminal = isatty(fileno(stderr)) != 0;
    if (terminal)
        options.progress = [](int percent) {
            std::fprintf(stderr, "\rimporting: %3d%%", percent);
            // At 100 percent a newline ends the rewritten line, so later output starts on a fresh
            // one.
            if (percent == 100)
                std::fputc('\n', stderr);
        };
    exchange::ImportResult result;
    try {
        result = exchange::ImportCsv(connection, file, options);
    } catch (const db::Error& error) {
        // Only a busy directory is handled here. Every other db::Error goes on to the tool's main
        // handler.
        if (error.kind() != db::ErrorKind::Busy)
            throw;
        // Ends any progress line that is still open before the busy message is printed.
        if (terminal)
            std::fputc('\n', stderr);
        return Fail(Busy(error));
    }
    // Starts the listed findings on their own line after the progress display.
    if (terminal && (result.problemCount > 0 || result.duplicateCount > 0))
        std::fputc('\n', stderr);
    ListFindings(file, result);
    // Problems block the import in every mode, even with --allow-duplicates or --dry-run, and give
    // exit status 1.
    if (result.problemCount > 0) {
        std::printf("%s in %s; nothing was written\n",
                    qPrintable(Counted(result.problemCount, "problem", "problems")),
                    qPrintable(file));
        return 1;
    }
    // A dry run ends as the import would.
    if (result.duplicateCount > 0 && !options.allowDuplicates) {
        // Duplicates without --allow-duplicates stop a dry run as well, with the same status 1 and
        // message as a real import.
        std::printf(
            "%s in %s; nothing was written (--allow-duplicates imports them)\n",
            qPrintable(Counted(result.duplicateCount, "likely duplicate", "likely duplicates")),
            qPrintable(file));
        return 1;
    }
    // When no rows were empty, this text is empty and the summary has no "skipped" part.
    const QString skipped = result.emptyRows > 0
                                ? QStringLiteral(", skipped %1")
                                      .arg(Counted(result.emptyRows, "empty row", "empty rows"))
                                : QString();
    // A workbook is reported by the sheet that was read; a CSV file by the encoding it was read
    // with, whether detected or given.
    const QString source = workbook ? QStringLiteral("sheet %1 of %2").arg(result.sheet, file)
                                    : QStringLiteral("%1 read as %2").arg(file, result.encoding);
    // For example, a dry run that would add 1 and update 2 from a.csv read as UTF-8 prints: would
    // add 1 company and update 2 companies (a.csv read as UTF-8); nothing was written (--dry-run).
    std::printf("%s %s and %s %s%s (%s)%s\n", options.dryRun ? "would add" : "added",
                qPrintable(Counted(result.added, "company", "companies")),
                options.dryRun ? "update" : "updated",
                qPrintable(Counted(result.updated, "company", "companies")), qPrintable(skipped),
                qPrintable(source), options.dryRun ? "; nothing was written (--dry-run)" : "");
    return 0;
}

} // namespace importcommand
