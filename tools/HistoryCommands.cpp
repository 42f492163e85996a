/*
 * Runs the four history commands of the database tool (history, restore-record, deleted and
 * prune-history) on a connection that the caller has already opened. Each command checks its own
 * argument list and returns an exit status: 0 when done, 1 when the data refuses the request, and
 * 2 for a mistake in the arguments, with the message left in *error. The versions come from
 * history::VersionsOf or history::Deleted and are printed with small helpers that turn ids, typed
 * times and authors into text. The code treats the version list as newest first: History compares
 * each update with the next entry, and RestoreRecord takes the first entry as the company's
 * present state.
 */
#include "tools/HistoryCommands.h"

#include "data/DbError.h"
#include "data/History.h"
#include "data/ShipOwnerTable.h"

#include <QDateTime>
#include <cstdio>
#include <optional>

namespace historycommands {
namespace {

using history::Version;

// Any text that toLongLong rejects, such as "12a" or an empty string, gives nullopt; a negative
// number is accepted.
std::optional<qint64> Id(const QString& text) {
    bool isNumber = false;
    const qint64 id = text.toLongLong(&isNumber);
    return isNumber ? std::optional<qint64>(id) : std::nullopt;
}

// A date or a date and time as people type them, in local time.
std::optional<QDateTime> When(const QString& text) {
    // The formats are tried in order and the first valid parse wins. "2025-03-01" matches the
    // first and means midnight local time; "2025-03-01 10:20:30" fails four formats and matches
    // the fifth. Text that fits none gives nullopt.
    for (const QString& format :
         {QStringLiteral("yyyy-MM-dd"), QStringLiteral("yyyy-MM-ddTHH:mm"),
          QStringLiteral("yyyy-MM-dd HH:mm"), QStringLiteral("yyyy-MM-ddTHH:mm:ss"),
          QStringLiteral("yyyy-MM-dd HH:mm:ss")}) {
        const QDateTime when = QDateTime::fromString(text, format);
        if (when.isValid())
            return when;
    }
    return std::nullopt;
}

// The role, then the name the desk gave itself, marked as such: the desk may name itself as it
// likes, the role it cannot choose.
QString Who(const Version& version) {
    const history::Author& author = version.author;
    // An author with no role counts as unknown, even if the desk name is set.
    if (author.who.isEmpty())
        return QStringLiteral("(unknown)");
    return author.desk.isEmpty()
               ? author.who
               : QStringLiteral("%1 (desk's own name: %2)").arg(author.who, author.desk);
}

} // namespace

int History(db::Connection& connection, const QStringList& arguments, QString* error) {
    // Exactly one argument is required. Extra arguments or a non-number leave id empty and give
    // status 2, which the caller turns into the usage text.
    const std::optional<qint64> id = arguments.size() == 1 ? Id(arguments[0]) : std::nullopt;
    if (!id) {
        *error = QStringLiteral("history: give one company id");
        return 2;
    }
    const QList<Version> versions = history::VersionsOf(connection, *id);
    if (versions.isEmpty()) {
        // A company with no recorded versions is reported but is not an error, so the exit status
        // is 0.
        std::printf("no versions recorded for company %lld\n", static_cast<long long>(*id));
        return 0;
    }
    for (int i = 0; i < versions.size(); ++i) {
        const Version& version = versions[i];
        std::printf("version %lld  %s  %s  %s\n", static_cast<long long>(version.version),
                    qPrintable(history::LocalTimeText(version.at)), qPrintable(version.change),
                    qPrintable(Who(version)));
        // An update is compared with the next, older entry, so only the changed fields are
        // printed. Any other change is compared with an empty record, which lists every value. So
        // is the last update in the list, which has no older entry to compare with (for example
        // after a prune).
        const QStringList changes =
            version.change == QLatin1String("update") && i + 1 < versions.size()
                ? history::Differences(versions[i + 1].values, version.values)
                : history::Differences({}, version.values);
        for (const QString& change : changes)
            std::printf("    %s\n", qPrintable(change));
    }
    return 0;
}

int RestoreRecord(db::Connection& connection, const QStringList& arguments, QString* error) {
    // Exactly three arguments are needed: ID, the selector and its value. value() returns an empty
    // string past the end, so a short list fails the checks below.
    const std::optional<qint64> id = arguments.size() == 3 ? Id(arguments[0]) : std::nullopt;
    const QString how = arguments.value(1);
    std::optional<qint64> number;
    std::optional<QDateTime> at;
    if (how == QStringLiteral("--version"))
        number = Id(arguments.value(2));
    else if (how == QStringLiteral("--at"))
        at = When(arguments.value(2));
    if (!id || (!number && !at)) {
        *error = QStringLiteral("restore-record: give ID and --version N or --at TIME");
        return 2;
    }
    const qint64 companyId = *id;
    const QList<Version> versions = history::VersionsOf(connection, companyId);
    std::optional<Version> chosen;
    // The first match in list order wins. With --at, the stored time is compared with the typed
    // local time converted to UTC, and delete entries are skipped, so the newest kept state at or
    // before that time is chosen. With --version, a delete entry can match; it is refused just
    // below.
    for (const Version& version : versions)
        if ((number && version.version == *number) ||
            (at && version.at <= at->toUTC() && version.change != QLatin1String("delete"))) {
            chosen = version;
            break;
        }
    // This covers a version number that is not found, a time earlier than every version, and an
    // explicitly chosen delete entry; each exits with status 1.
    if (!chosen || chosen->change == QLatin1String("delete")) {
        std::fprintf(stderr, "orvandel-db: company %lld has no such version to restore\n",
                     static_cast<long long>(companyId));
        return 1;
    }
    // A deleted company comes back under its id with the chosen version's record.
    if (versions.first().change == QLatin1String("delete"))
        history::Undelete(connection, *chosen);
    else
        history::RestoreVersion(connection, *chosen, versions.first().version);
    // Success is reported on stderr like the other confirmations, so stdout carries only listings.
    std::fprintf(stderr, "company %lld is as in version %lld again\n",
                 static_cast<long long>(companyId), static_cast<long long>(chosen->version));
    return 0;
}

int Deleted(db::Connection& connection, const QStringList& arguments, QString* error) {
    if (!arguments.isEmpty()) {
        *error = QStringLiteral("deleted: takes no arguments");
        return 2;
    }
    // Each deleted company is printed as one tab-separated line: id, two text fields of its record
    // read by their column keys, time and author.
    const QList<Version> deleted = history::Deleted(connection);
    for (const Version& version : deleted)
        std::printf("%lld\t%s\t%s\t%s\t%s\n", static_cast<long long>(version.companyId),
                    qPrintable(version.Text(QStringLiteral("公司名称"))),
                    qPrintable(version.Text(QStringLiteral("国家"))),
                    qPrintable(history::LocalTimeText(version.at)), qPrintable(Who(version)));
    // The empty notice goes to stderr, so a script that reads stdout sees no rows at all.
    if (deleted.isEmpty())
        std::fprintf(stderr, "no deleted companies\n");
    return 0;
}

int Prune(db::Connection& connection, const QStringList& arguments, QString* error) {
    // Only the exact form "--before DATE" is accepted; any other shape, or a date that When cannot
    // parse, gives status 2.
    const std::optional<QDateTime> before =
        arguments.size() == 2 && arguments[0] == QStringLiteral("--before") ? When(arguments[1])
                                                                            : std::nullopt;
    if (!before) {
        *error = QStringLiteral("prune-history: give --before DATE, as 2026-01-01");
        return 2;
    }
    const qint64 removed = history::Prune(connection, *before);
    // The cutoff is converted to UTC before LocalTimeText formats it, which is the form stored
    // times take in History.
    std::fprintf(stderr, "removed %lld %s recorded before %s\n", static_cast<long long>(removed),
                 removed == 1 ? "version" : "versions",
                 qPrintable(history::LocalTimeText(before->toUTC())));
    return 0;
}

} // namespace historycommands
