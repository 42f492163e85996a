#pragma once

#include <QString>

// "1 company", "2 companies": a count and its noun, as the database tool says them.
inline QString Counted(qint64 count, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(count).arg(QString::fromLatin1(count == 1 ? one : many));
}
