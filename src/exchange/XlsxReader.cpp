/*
 * Reads one sheet of an xlsx workbook in a single pass per call. SheetReader first takes the
 * workbook's relationships and sheet list, then its shared texts and cell styles, and only then
 * streams the chosen sheet's rows. Cells are placed in each row by their column letters and turned
 * into text by type and style. Each row goes to the record callback at its end tag, while cells
 * that cannot be taken go to the problem callback and leave an empty field. LastRowOf stands
 * apart: it streams a sheet part to its end and reads the number of its last row tag.
 */
#include "exchange/XlsxReader.h"

#include "exchange/CellText.h"
#include "exchange/WorkbookArchive.h"
#include "exchange/XmlPart.h"

#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QVector>
#include <QXmlStreamReader>
#include <cmath>
#include <memory>

namespace exchange {

// what() carries the same reason as a std::string, while reason() keeps the QString.
XlsxError::XlsxError(int line, const QString& reason)
    : std::runtime_error(reason.toStdString()), line_(line), reason_(reason) {}

namespace {

// Excel's widest sheet ends at column XFD.
constexpr int kColumnCount = 16384;
// A value beyond column BL ends the reading: the directory has 18 columns.
constexpr int kWidestRecord = 64;
// Excel's longest cell text.
constexpr qsizetype kLongestCellText = 32767;
// Whole numbers below this are exact in a double and fit in a qint64.
constexpr double kLargestWhole = 9007199254740992.0;

// Turns a 0-based column into letters in bijective base 26. For column 27, ++ gives 28, (28 - 1) %
// 26 = 1 gives B, then (28 - 1) / 26 = 1 gives A, so the result is "AB".
QString Letters(int column) {
    QString letters;
    for (++column; column > 0; column = (column - 1) / 26)
        letters.prepend(QChar(u'A' + (column - 1) % 26));
    return letters;
}

// The column of a cell reference such as "AB12", from 0; -1 when it starts with no letter.
int ColumnOf(QStringView reference) {
    // For "AB12", A gives 1, B gives 1 * 26 + 2 = 28, the digit stops the loop, and 27 is
    // returned. A fourth letter is still added before the loop stops, and even AAAA gives 18,278,
    // past XFD, so ReadCell refuses it.
    int column = 0;
    int letters = 0;
    for (const QChar c : reference) {
        const char16_t u = c.toUpper().unicode();
        if (u < u'A' || u > u'Z')
            break;
        column = column * 26 + (u - u'A' + 1);
        if (++letters > 3)
            break;
    }
    return letters == 0 ? -1 : column - 1;
}

// The built-in number formats that show dates or times: 14 to 22, and those of the East Asian
// versions of Excel.
bool IsBuiltInDateFormat(int id) {
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
           (id >= 50 && id <= 58);
}

// A format code shows a date or time when it has a year, month, day, hour or second outside
// quoted text, escaped characters and [colour] or [condition] brackets.
bool IsDateCode(const QString& code) {
    // quoted flips at each double quote, and bracket counts nesting without going below 0.
    // "[Red]0.00" skips the d inside Red and is no date; "yyyy-mm-dd" is one at its first y.
    bool quoted = false;
    int bracket = 0;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == u'"') {
            quoted = !quoted;
        } else if (quoted) {
            continue;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            ++i; // the next character is shown, or sets a width or a fill
        } else if (c == u'[') {
            ++bracket;
        } else if (c == u']') {
            bracket = qMax(0, bracket - 1);
        } else if (bracket == 0 && QStringLiteral("ymdhsYMDHS").contains(c)) {
            return true;
        }
    }
    return false;
}

// The attribute of a relationship id (r:id), whatever prefix its namespace has.
QString RelationshipId(const QXmlStreamAttributes& attributes) {
    // An id attribute with no namespace is passed over; the first namespaced id wins.
    for (const QXmlStreamAttribute& attribute : attributes)
        if (attribute.name() == u"id" && !attribute.namespaceUri().isEmpty())
            return attribute.value().toString();
    return QString();
}

struct Relationship {
    QString type;
    QString part; // the part's name in the archive
};

const QString kWorkbook = QStringLiteral("xl/workbook.xml");
const QString kWorkbookRelationships = QStringLiteral("xl/_rels/workbook.xml.rels");

// The shared texts of a workbook, end to end in one string: a text of its own for each would
// take several times the room when there are millions.
class SharedTexts {
public:
    // ends_ holds each text's end offset in all_. Appending "ab" then "c" gives all_ "abc" and
    // ends_ [2, 3], so at(1) takes 1 character from offset 2, which is "c".
    void Append(const QString& text) {
        all_ += text;
        ends_.append(all_.size());
    }
    qsizetype size() const { return ends_.size(); }
    // index must lie from 0 to size() - 1; Value checks this before calling.
    QString at(qsizetype index) const {
        const qsizetype from = index == 0 ? 0 : ends_[index - 1];
        return all_.mid(from, ends_[index] - from);
    }

private:
    QString all_;
    QVector<qsizetype> ends_;
};

class SheetReader {
public:
    SheetReader(const XlsxReader::RecordHandler& onRecord, const XlsxReader::CellProblem& onProblem)
        : onRecord_(onRecord), onProblem_(onProblem) {}

    // The order matters: relationships and the sheet list come first, then the shared texts and
    // styles that Value needs, and the rows last.
    QString Read(const QString& path, const QString& wanted, const XlsxReader::Progress& progress) {
        WorkbookArchive workbook(path);
        const QHash<QString, Relationship> relationships = ReadRelationships(workbook);
        struct Sheet {
            QString name;
            QString id;
        };
        QList<Sheet> sheets;
        {
            XmlPart xml(workbook.Require(kWorkbook, kSmallPart));
            while (NextStart(xml)) {
                if (xml.name() == u"sheet") {
                    sheets.append({xml.attributes().value(QLatin1String("name")).toString(),
                                   RelationshipId(xml.attributes())});
                } else if (xml.name() == u"workbookPr") {
                    // Only "1" or "true" switches to the 1904 date system; any other value, or no
                    // attribute, keeps day zero at 1899-12-30.
                    const QStringView date1904 = xml.attributes().value(QLatin1String("date1904"));
                    dayZero_ = date1904 == u"1" || date1904 == u"true" ? QDate(1904, 1, 1)
                                                                       : QDate(1899, 12, 30);
                }
            }
        }
        QStringList names;
        for (const Sheet& sheet : sheets)
            names.append(sheet.name);
        if (sheets.isEmpty())
            throw XlsxError(0, QStringLiteral("the workbook has no sheet"));
        // An empty wanted takes the first sheet listed; a name must match exactly, case included.
        qsizetype chosen = 0;
        if (!wanted.isEmpty()) {
            chosen = names.indexOf(wanted);
            if (chosen < 0)
                throw XlsxError(0, QStringLiteral("the workbook has no sheet named %1; its sheets "
                                                  "are %2")
                                       .arg(wanted, names.join(QStringLiteral(", "))));
        }
        // An r:id with no relationship gives an empty Relationship, which the empty-part check
        // below catches.
        const Relationship sheet = relationships.value(sheets[chosen].id);
        if (sheet.part.isEmpty())
            throw XlsxError(0, QStringLiteral("the workbook does not say where its sheet %1 is")
                                   .arg(names[chosen]));
        // Sums the declared sizes of every worksheet, not just the chosen one, to cap the shared
        // texts; a worksheet missing from the archive adds 0.
        qint64 sheetBytes = 0;
        for (const Relationship& relationship : relationships)
            if (relationship.type.endsWith(QLatin1String("/worksheet")))
                sheetBytes += workbook.DeclaredSize(relationship.part);
        // Hash order decides which of the two parts is read first; they fill separate members, so
        // either order gives the same result.
        for (const Relationship& relationship : relationships) {
            if (relationship.type.endsWith(QLatin1String("/sharedStrings")))
                ReadSharedStrings(workbook, relationship.part, sheetBytes / kSmallestTextCell);
            else if (relationship.type.endsWith(QLatin1String("/styles")))
                ReadStyles(workbook, relationship.part);
        }
        XmlPart rows(workbook.Require(sheet.part, kLargePart));
        ReadRows(rows, progress);
        return names[chosen];
    }

private:
    // The least a cell that shows a shared text takes in a sheet: <c t="s"><v>0</v></c>.
    static constexpr qint64 kSmallestTextCell = 21;

    // Moves to the next element's start; false at the end of the part.
    static bool NextStart(XmlPart& xml) {
        // Skips text, comments and end tags, and returns false once the part has no more XML.
        for (QXmlStreamReader::TokenType token;
             (token = xml.Next()) != QXmlStreamReader::EndDocument;)
            if (token == QXmlStreamReader::StartElement)
                return true;
        return false;
    }

    static QHash<QString, Relationship> ReadRelationships(WorkbookArchive& workbook) {
        QHash<QString, Relationship> relationships;
        XmlPart xml(workbook.Require(kWorkbookRelationships, kSmallPart));
        while (NextStart(xml)) {
            if (xml.name() != u"Relationship")
                continue;
            const QXmlStreamAttributes attributes = xml.attributes();
            const QString target = attributes.value(QLatin1String("Target")).toString();
            // A target is relative to the workbook's folder, or absolute from the archive's top.
            const QString part = target.startsWith(u'/')
                                     ? target.mid(1)
                                     : QDir::cleanPath(QStringLiteral("xl/") + target);
            // Keyed by the relationship's Id, which a sheet's r:id names; a repeated Id keeps the
            // last one. "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml", and
            // "/xl/sharedStrings.xml" becomes "xl/sharedStrings.xml".
            relationships.insert(attributes.value(QLatin1String("Id")).toString(),
                                 {attributes.value(QLatin1String("Type")).toString(), part});
        }
        return relationships;
    }

    // The text of the <si> or <is> element just started, its runs joined; phonetic guides left
    // out.
    static QString ReadText(XmlPart& xml) {
        QString text;
        // depth starts at 1 for the element already open and rises for every child except rPh and
        // t, since SkipElement and ElementText consume those whole. Each t run gets only the room
        // left under Excel's longest cell text.
        for (int depth = 1; depth > 0;) {
            const QXmlStreamReader::TokenType token = xml.Next();
            if (token == QXmlStreamReader::EndElement) {
                --depth;
            } else if (token == QXmlStreamReader::EndDocument) {
                xml.Refuse(QStringLiteral("breaks off before its XML ends"));
            } else if (token == QXmlStreamReader::StartElement) {
                if (xml.name() == u"rPh")
                    xml.SkipElement();
                else if (xml.name() == u"t")
                    text += xml.ElementText(kLongestCellText - text.size());
                else
                    ++depth;
            }
        }
        // The joined runs pass through TextOfXmlCell once, after all of them are in.
        return TextOfXmlCell(text);
    }

    // Keeps no more texts than the workbook's sheets have room to show: a few bytes of shared
    // texts can otherwise stand for millions of them.
    void ReadSharedStrings(WorkbookArchive& workbook, const QString& part, qint64 most) {
        // A workbook without shared texts is allowed: strings_ stays empty, and any t="s" cell is
        // refused later.
        std::unique_ptr<PartStream> stream = workbook.Open(part, kLargePart);
        if (!stream)
            return;
        XmlPart xml(std::move(stream));
        while (NextStart(xml)) {
            if (xml.name() != u"si")
                continue;
            // Checked before each <si> is read. Sheets declaring 2,100,000 bytes in all allow
            // 2,100,000 / 21 = 100,000 texts, and the 100,001st throws.
            if (strings_.size() >= most)
                xml.Refuse(QStringLiteral("holds more shared texts than the workbook's sheets "
                                          "have cells to show (%1 at most)")
                               .arg(most));
            strings_.Append(ReadText(xml));
        }
    }

    // Which cell styles show dates: a style's number format is a built-in date format or a
    // format code of the workbook's own with date parts.
    void ReadStyles(WorkbookArchive& workbook, const QString& part) {
        std::unique_ptr<PartStream> stream = workbook.Open(part, kSmallPart);
        if (!stream)
            return;
        XmlPart xml(std::move(stream));
        QHash<int, QString> codes;
        bool inCellStyles = false;
        // numFmtId is read for every start element, but only numFmt and the xf elements within
        // cellXfs use it.
        for (QXmlStreamReader::TokenType token;
             (token = xml.Next()) != QXmlStreamReader::EndDocument;) {
            // The end of cellXfs is caught before the start-element filter, so xf elements in
            // cellStyleXfs or elsewhere are never counted.
            if (token == QXmlStreamReader::EndElement && xml.name() == u"cellXfs")
                inCellStyles = false;
            if (token != QXmlStreamReader::StartElement)
                continue;
            const QXmlStreamAttributes attributes = xml.attributes();
            const int format = attributes.value(QLatin1String("numFmtId")).toInt();
            if (xml.name() == u"numFmt") {
                // A later numFmt with the same id replaces the earlier code.
                codes.insert(format, attributes.value(QLatin1String("formatCode")).toString());
            } else if (xml.name() == u"cellXfs") {
                inCellStyles = true;
            } else if (inCellStyles && xml.name() == u"xf") {
                // dateStyles_ grows in the order of the xf elements, so a cell's s attribute is
                // its index. A code of the workbook's own wins over the built-in list for the same
                // id.
                const auto code = codes.constFind(format);
                dateStyles_.append(code != codes.constEnd() ? IsDateCode(code.value())
                                                            : IsBuiltInDateFormat(format));
            }
        }
    }

    void ReadRows(XmlPart& xml, const XlsxReader::Progress& progress) {
        int line = 0;
        qint64 rows = 0;
        for (QXmlStreamReader::TokenType token;
             (token = xml.Next()) != QXmlStreamReader::EndDocument;) {
            if (token == QXmlStreamReader::StartElement && xml.name() == u"row") {
                // A row whose r is missing, not a number, or 0 or less takes the number after the
                // previous row.
                const int numbered = xml.attributes().value(QLatin1String("r")).toInt();
                line = numbered > 0 ? numbered : line + 1;
                fields_.clear();
                // column_ of -1 lets a first cell without a reference land in column 0.
                column_ = -1;
                filled_ = 0;
            } else if (token == QXmlStreamReader::StartElement && xml.name() == u"c") {
                ReadCell(xml, line);
            } else if (token == QXmlStreamReader::EndElement && xml.name() == u"row") {
                EndRow(line);
                xml.SetRow(line);
                // Progress comes every 1000 rows, then once more at the end with done equal to
                // whole.
                if (progress && ++rows % 1000 == 0)
                    progress(xml.position(), xml.size());
            }
        }
        if (progress)
            progress(xml.size(), xml.size());
    }

    void ReadCell(XmlPart& xml, int line) {
        const QXmlStreamAttributes attributes = xml.attributes();
        const QStringView reference = attributes.value(QLatin1String("r"));
        // A cell without r takes the column after the previous cell in the row.
        column_ = reference.isEmpty() ? column_ + 1 : ColumnOf(reference);
        if (column_ < 0 || column_ >= kColumnCount)
            throw XlsxError(line, QStringLiteral("row %1 has a cell at %2, beyond column XFD")
                                      .arg(line)
                                      .arg(reference));
        const QString type = attributes.value(QLatin1String("t")).toString();
        // A missing s reads as 0, the first cell style.
        const int style = attributes.value(QLatin1String("s")).toInt();
        QString stored;
        bool inlineText = false;
        // Loops to this cell's own end tag, keeping the last <v> or <is> it meets.
        for (QXmlStreamReader::TokenType token;
             (token = xml.Next()) != QXmlStreamReader::EndElement || xml.name() != u"c";) {
            if (token == QXmlStreamReader::EndDocument)
                xml.Refuse(QStringLiteral("breaks off before its XML ends"));
            if (token != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == u"v") {
                stored = xml.ElementText(kLongestCellText);
            } else if (xml.name() == u"is") {
                stored = ReadText(xml);
                inlineText = true;
            } else {
                xml.SkipElement(); // a formula: its result is in <v>
            }
        }
        const QString value = Value(line, type, style, stored, inlineText);
        // Empty and refused values leave the row unchanged, so they neither widen it nor reach the
        // column limit below.
        if (value.isEmpty())
            return;
        // Every row would be as wide as the widest: a value out at XFD makes 16,384 fields.
        if (column_ >= kWidestRecord)
            throw XlsxError(line, QStringLiteral("row %1 has a value in column %2, far beyond the "
                                                 "directory's columns; the reading stops at "
                                                 "column %3")
                                      .arg(line)
                                      .arg(Letters(column_), Letters(kWidestRecord - 1)));
        // fields_ grows only as far as the rightmost value, and filled_ keeps that width for
        // EndRow.
        if (fields_.size() <= column_)
            fields_.resize(column_ + 1);
        fields_[column_] = value;
        filled_ = qMax(filled_, column_ + 1);
    }

    // The cell's text; empty for an empty cell and for one that is refused.
    QString Value(int line, const QString& type, int style, const QString& stored,
                  bool inlineText) {
        // Reports the cell through onProblem_ and returns an empty field.
        const auto refuse = [&](const QString& shown, const QString& reason) {
            onProblem_(line, Letters(column_), shown, reason);
            return QString();
        };
        // ReadText has already joined inline text and passed it through TextOfXmlCell.
        if (type == u"inlineStr" || inlineText)
            return stored;
        // A formula's text result, stored in <v>.
        if (type == u"str")
            return TextOfXmlCell(stored);
        // Every type below needs a stored value; an empty one is an empty cell, not a problem.
        if (stored.isEmpty())
            return QString();
        if (type == u"s") {
            bool number = false;
            // The stored value must be an index into strings_: "7" with 5 shared texts is refused.
            const int index = stored.toInt(&number);
            if (!number || index < 0 || index >= strings_.size())
                return refuse(stored,
                              QStringLiteral("the workbook has no shared text %1").arg(stored));
            return strings_.at(index);
        }
        if (type == u"b")
            return refuse(stored == u"1" ? QStringLiteral("TRUE") : QStringLiteral("FALSE"),
                          QStringLiteral("a true/false value, not a number or text"));
        if (type == u"e")
            return refuse(stored, QStringLiteral("an error value, not a number or text"));
        if (type == u"d")
            return refuse(stored, QStringLiteral("a date, not a number or text"));
        if (!type.isEmpty() && type != u"n")
            return refuse(stored, QStringLiteral("a cell of an unknown type \"%1\"").arg(type));
        bool number = false;
        const double x = stored.toDouble(&number);
        if (!number || !std::isfinite(x))
            return refuse(stored, QStringLiteral("not a number, though stored as one"));
        // A style out of range, as in a workbook without styles, counts as no date.
        if (style >= 0 && style < dateStyles_.size() && dateStyles_[style]) {
            // Day zero plus x days, rounded to milliseconds. With day zero 1899-12-30, x = 1.5
            // gives 1899-12-31 12:00:00, shown with its time because 1.5 is not whole.
            const QDateTime when =
                QDateTime(dayZero_, QTime(0, 0), Qt::UTC).addMSecs(std::llround(x * 86400000.0));
            return refuse(when.toString(x == std::floor(x) ? QStringLiteral("yyyy-MM-dd")
                                                           : QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                          QStringLiteral("a date, not a number or text"));
        }
        // A fraction is returned exactly as the file writes it, such as "0.125".
        if (x != std::floor(x))
            return stored;
        // Below 2^53 the double is an exact whole number that fits a qint64, so "1.2E+05" becomes
        // "120000". Larger values are written in fixed notation with no decimals.
        if (std::fabs(x) < kLargestWhole)
            return QString::number(static_cast<qint64>(x));
        return QString::number(x, 'f', 0);
    }

    void EndRow(int line) {
        // A row with no value produces no record.
        if (filled_ == 0)
            return;
        fields_.resize(filled_);
        // The first record fixes the width: a later, shorter row is padded with empty fields up to
        // it, and a longer one keeps its length. If the first row has 18 fields, a row with only C
        // filled gives 18 fields with the value third.
        if (width_ < 0)
            width_ = filled_;
        else if (fields_.size() < width_)
            fields_.resize(width_);
        onRecord_(XlsxReader::Record{line, fields_});
    }

    // These are references, so the handlers must outlive the reader, which lives for one
    // XlsxReader::Read call.
    const XlsxReader::RecordHandler& onRecord_;
    const XlsxReader::CellProblem& onProblem_;
    SharedTexts strings_;
    QVector<bool> dateStyles_;
    QDate dayZero_ = QDate(1899, 12, 30);
    // The row being built, cleared at each row start.
    QStringList fields_;
    int column_ = -1;
    int filled_ = 0;
    // Stays -1 until the first record sets it.
    qsizetype width_ = -1;
};

} // namespace

quint32 XlsxReader::LastRowOf(const QString& path, const QString& part) {
    WorkbookArchive workbook(path);
    const std::unique_ptr<PartStream> sheet = workbook.Require(part, kLargePart);
    // The end of the part, enough of it to hold a whole row.
    constexpr qsizetype kKept = 1 << 18;
    QByteArray tail;
    for (QByteArray piece; !(piece = sheet->Read(1 << 16)).isEmpty();) {
        tail.append(piece);
        if (tail.size() > 2 * kKept)
            tail.remove(0, tail.size() - kKept);
    }
    static const QByteArray kRowStart("<row r=\"");
    // The last row start in the kept bytes belongs to the last row, and its number runs up to the
    // next quote: <row r="1042" gives 1042. With no row tag the result is 0.
    const qsizetype at = tail.lastIndexOf(kRowStart);
    if (at < 0)
        return 0;
    const qsizetype from = at + kRowStart.size();
    return tail.mid(from, tail.indexOf('"', from) - from).toUInt();
}

QString XlsxReader::Read(const QString& path, const QString& sheet, const RecordHandler& onRecord,
                         const CellProblem& onProblem, const Progress& progress) {
    // Each call gets a fresh SheetReader, so no state carries over between reads.
    return SheetReader(onRecord, onProblem).Read(path, sheet, progress);
}

} // namespace exchange
