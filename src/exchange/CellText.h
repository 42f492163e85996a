#pragma once

#include <QString>

// Cell texts as spreadsheet programs write and read them.
namespace exchange {

// A whole number as a spreadsheet may write one (thousands separators "12,345" or "12 345", a
// zero fraction "12000.0", an exponent that leaves it whole "1.2E+05") turned into its plain
// digits in place; false, with the reason in words, for anything else. Empty text stays empty.
bool WholeNumberText(QString& text, QString* reason);

// A text that a spreadsheet would take for a formula (it starts with =, +, -, @, a tab or a
// carriage return) is written with an apostrophe before it, which spreadsheets show as text;
// Unguarded() takes it off again, so that a text goes out and comes back as it was.
QString Guarded(const QString& text);
QString Unguarded(const QString& text);

// Where the first character is that XML 1.0 cannot carry (a control character other than tab,
// line feed and carriage return, U+FFFE, U+FFFF, half of a surrogate pair); -1 when there is none.
qsizetype FirstCharacterXmlCannotHold(const QString& text);
// The character at that place as the user may look it up: "U+FFFF".
QString CodePointName(const QString& text, qsizetype at);

// A text as a workbook's cell carries it, in the escapes spreadsheet programs use: each
// character XML cannot carry, and the carriage return (which XML reads as a line feed), as
// _xHHHH_; an underscore that would start such an escape as _x005F_. TextOfXmlCell() reverses it.
QString XmlCellText(const QString& text);
QString TextOfXmlCell(const QString& text);

} // namespace exchange
