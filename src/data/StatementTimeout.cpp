#include "data/StatementTimeout.h"

#include <QRegularExpression>
#include <cmath>

namespace db {

namespace {

// PostgreSQL's units of time and their milliseconds; unit names are case-sensitive.
std::optional<double> UnitMs(const QString& unit) {
    if (unit.isEmpty() || unit == QLatin1String("ms"))
        return 1.0;
    if (unit == QLatin1String("us"))
        return 0.001;
    if (unit == QLatin1String("s"))
        return 1000.0;
    if (unit == QLatin1String("min"))
        return 60000.0;
    if (unit == QLatin1String("h"))
        return 3600000.0;
    if (unit == QLatin1String("d"))
        return 86400000.0;
    return std::nullopt;
}

} // namespace

std::optional<qint64> StatementTimeoutMs(const QString& options) {
    // The setting's name ignores case and may be written with dashes; the last one given counts.
    static const QRegularExpression setting(
        QStringLiteral("(?:^|\\s)(?:-c\\s*|--)statement[_-]timeout\\s*=\\s*(\\S+)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression value(
        QStringLiteral("^([0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)\\s*([a-z]*)$"));
    QString given;
    for (QRegularExpressionMatchIterator found = setting.globalMatch(options); found.hasNext();)
        given = found.next().captured(1);
    const QRegularExpressionMatch parts = value.match(given);
    if (!parts.hasMatch())
        return std::nullopt;
    const std::optional<double> unit = UnitMs(parts.captured(2));
    if (!unit)
        return std::nullopt;
    const double ms = std::round(parts.captured(1).toDouble() * *unit);
    // The server takes whole milliseconds up to its largest integer setting.
    if (ms < 1 || ms > 2147483647.0)
        return std::nullopt;
    return qint64(ms);
}

qint64 AnswerLimitMs(const QString& options) {
    const std::optional<qint64> timeout = StatementTimeoutMs(options);
    return timeout ? *timeout + 1000 : kDefaultAnswerLimitMs;
}

} // namespace db
