/*
 * Prepares cell text for spreadsheet exchange. It guards text a spreadsheet would take as a
 * formula with a leading apostrophe. It turns a number written with thousands separators, a
 * fraction or an exponent into plain whole digits. It escapes UTF-16 units that XML cannot carry,
 * and a carriage return, as _xHHHH_, and XmlCellText and TextOfXmlCell undo each other.
 */
#include "exchange/CellText.h"

#include <QRegularExpression>

namespace exchange {
namespace {

// Text starting with "=", "+", "-", "@", a tab or a carriage return is treated as a formula.
bool LooksLikeAFormula(const QString& text) {
    static const QString starts = QStringLiteral("=+-@\t\r");
    if (text.isEmpty())
        return false;
    // An apostrophe before such a text is guarded too, so that taking one off gives it back.
    return starts.contains(text.at(0)) ||
           (text.at(0) == QLatin1Char('\'') && LooksLikeAFormula(text.mid(1)));
}

// How many UTF-16 units the character at i takes when XML can carry it; 0 when it cannot.
int XmlUnits(const QString& text, qsizetype i) {
    const char16_t c = text.at(i).unicode();
    if (c < 0x20)
        return c == u'\t' || c == u'\n' || c == u'\r' ? 1 : 0;
    if (c == 0xFFFE || c == 0xFFFF)
        return 0;
    // A surrogate counts only as the first half of a complete pair; a lone half of either kind
    // gives 0.
    if (QChar::isHighSurrogate(c))
        return i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 0;
    return QChar::isLowSurrogate(c) ? 0 : 1;
}

// Whether an escape _xHHHH_ starts at i.
bool EscapeAt(const QString& text, qsizetype i) {
    // Checking i + 6 first keeps every index used below inside the text.
    if (i + 6 >= text.size() || text.at(i) != u'_' || text.at(i + 1) != u'x' ||
        text.at(i + 6) != u'_')
        return false;
    for (qsizetype k = i + 2; k < i + 6; ++k) {
        const char16_t c = text.at(k).unicode();
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

// Always four uppercase digits, e.g. 0x1F gives "001F".
QString Hex(char16_t unit) {
    return QString::number(unit, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

} // namespace

// An empty text is accepted as it is. Otherwise text is rewritten to plain digits only on success;
// on failure it is left as given and *reason is set.
bool WholeNumberText(QString& text, QString* reason) {
    if (text.isEmpty())
        return true;
    QString plain = text;
    static const QRegularExpression grouped(
        QStringLiteral("^[+-]?\\d{1,3}([,\\x{00A0} ]\\d{3})+(\\.\\d*)?$"));
    // Separators are removed only when they group digits in threes, so "1,234,567.0" becomes
    // "1234567.0" while "12,34" stays as it is and fails below.
    if (grouped.match(plain).hasMatch())
        plain.remove(QRegularExpression(QStringLiteral("[,\\x{00A0} ]")));
    static const QRegularExpression number(
        QStringLiteral("^([+-]?)(\\d*)(?:\\.(\\d*))?(?:[eE]([+-]?\\d{1,4}))?$"));
    const QRegularExpressionMatch parts = number.match(plain);
    if (!parts.hasMatch() || (parts.captured(2).isEmpty() && parts.captured(3).isEmpty())) {
        *reason = QStringLiteral("not a number");
        return false;
    }
    // The digits and where the point falls after the exponent moves it.
    QString digits = parts.captured(2) + parts.captured(3);
    // Example "12.30e1": digits "1230", point 2 + 1 = 3; the fraction "0" is all zeros, so digits
    // become "123". With "1e-1" the fraction "1" is not zero, so the text is refused.
    int point = int(parts.captured(2).size()) + parts.captured(4).toInt();
    if (point < digits.size()) {
        const QString fraction = digits.mid(qMax(point, 0));
        if (fraction.count(QLatin1Char('0')) != fraction.size()) {
            *reason = QStringLiteral("not a whole number");
            return false;
        }
        digits.truncate(qMax(point, 0));
    } else {
        // Example "1.5e2": digits "15", point 3, so one zero is added, giving "150".
        digits += QString(point - digits.size(), QLatin1Char('0'));
    }
    while (digits.size() > 1 && digits.startsWith(QLatin1Char('0')))
        digits.remove(0, 1);
    if (digits.isEmpty())
        digits = QStringLiteral("0");
    // A minus sign is dropped from zero, so "-0.0" becomes "0".
    const QString whole = (parts.captured(1) == QLatin1String("-") && digits != QLatin1String("0")
                               ? QStringLiteral("-")
                               : QString()) +
                          digits;
    bool fits = false;
    // toLongLong fails for values outside 64 bits, e.g. "1e30".
    whole.toLongLong(&fits);
    if (!fits) {
        *reason = QStringLiteral("a number too large to store");
        return false;
    }
    text = whole;
    return true;
}

QString Guarded(const QString& text) {
    return LooksLikeAFormula(text) ? QLatin1Char('\'') + text : text;
}

QString Unguarded(const QString& text) {
    // An apostrophe is removed only when the rest still looks like a formula, so Guarded("'=x")
    // gives "''=x" and this gives back "'=x".
    return text.startsWith(QLatin1Char('\'')) && LooksLikeAFormula(text.mid(1)) ? text.mid(1)
                                                                                : text;
}

qsizetype FirstCharacterXmlCannotHold(const QString& text) {
    for (qsizetype i = 0; i < text.size();) {
        const int units = XmlUnits(text, i);
        if (units == 0)
            return i;
        i += units;
    }
    return -1;
}

QString CodePointName(const QString& text, qsizetype at) {
    // Names a single UTF-16 unit, so a surrogate is named by that unit alone.
    return QStringLiteral("U+") + Hex(text.at(at).unicode());
}

QString XmlCellText(const QString& text) {
    qsizetype first = 0;
    // Text with no carriage return, no existing escape and nothing XML cannot carry comes back
    // unchanged.
    while (first < text.size() && text.at(first) != u'\r' && !EscapeAt(text, first)) {
        const int units = XmlUnits(text, first);
        if (units == 0)
            break;
        first += units;
    }
    if (first == text.size())
        return text;
    QString escaped = text.left(first);
    for (qsizetype i = first; i < text.size();) {
        if (EscapeAt(text, i)) {
            // Escaping only the underscore keeps an existing escape literal: "_x0041_" becomes
            // "_x005F_x0041_", which TextOfXmlCell reads back as "_x0041_".
            escaped += QStringLiteral("_x005F_");
            ++i;
            continue;
        }
        // A carriage return is escaped even though XML can hold it, e.g. as "_x000D_".
        const int units = text.at(i) == u'\r' ? 0 : XmlUnits(text, i);
        if (units == 0) {
            escaped += QStringLiteral("_x") + Hex(text.at(i).unicode()) + QLatin1Char('_');
            ++i;
        } else {
            escaped += QStringView(text).mid(i, units);
            i += units;
        }
    }
    return escaped;
}

QString TextOfXmlCell(const QString& text) {
    if (!text.contains(QLatin1String("_x")))
        return text;
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (EscapeAt(text, i)) {
            plain += QChar(QStringView(text).mid(i + 2, 4).toUShort(nullptr, 16));
            // Together with the loop's own step this moves past all seven units of the escape.
            i += 6;
        } else {
            plain += text.at(i);
        }
    }
    return plain;
}

} // namespace exchange
