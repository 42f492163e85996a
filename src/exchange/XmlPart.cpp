/*
 * Feeds the XML of one workbook part to a QXmlStreamReader in 64 KiB pieces, asking for more bytes
 * only when the reader runs short, and turns every failure into an XlsxError that names the part
 * and, once a row is set, the row. Next() does the work; ElementText and SkipElement call it to
 * walk to the end of the current element, each counting its own depth. Before content is refused,
 * the part is read to its end, so that an error about damaged bytes comes first.
 */
#include "exchange/XmlPart.h"

#include "exchange/XlsxReader.h"

namespace exchange {

namespace {

// Bytes asked of the part per read: 65,536.
constexpr qint64 kPiece = 1 << 16;

} // namespace

XmlPart::XmlPart(std::unique_ptr<PartStream> part) : part_(std::move(part)) {}

void XmlPart::Refuse(const QString& why) const {
    const QString where = row_ > 0 ? QStringLiteral(" (after row %1)").arg(row_) : QString();
    throw XlsxError(row_,
                    QStringLiteral("the workbook's part %1%2 %3").arg(part_->name(), where, why));
}

QByteArray XmlPart::ReadPiece() {
    try {
        return part_->Read(kPiece);
    } catch (const XlsxError& error) {
        // Outside a sheet the stream's error passes on unchanged; inside one it gains the row,
        // placing the damage in the sheet.
        if (row_ == 0)
            throw;
        throw XlsxError(row_, error.reason() + QStringLiteral(" (after row %1)").arg(row_));
    }
}

void XmlPart::RefuseContent(const QString& why) {
    // Damaged bytes are the likelier cause, and the truer message: the rest of the part is read,
    // and its checksum checked, before what it holds is blamed.
    while (!ReadPiece().isEmpty()) {
    }
    Refuse(why);
}

QXmlStreamReader::TokenType XmlPart::Next() {
    if (ended_)
        return QXmlStreamReader::EndDocument;
    for (;;) {
        const QXmlStreamReader::TokenType token = xml_.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth_;
        } else if (token == QXmlStreamReader::EndElement) {
            // Reaching depth zero on an end tag marks the root as closed, which tells a part read
            // to its end apart from one that breaks off.
            rootClosed_ = --depth_ == 0;
        } else if (token == QXmlStreamReader::EndDocument) {
            // Reading the rest of the part after the XML ends lets the stream check the whole part
            // before EndDocument is reported.
            while (!ReadPiece().isEmpty()) {
            }
            ended_ = true;
        }
        // A document type may declare entities, each standing for thousands of characters: a
        // few bytes would stand for gigabytes. No spreadsheet writes one.
        if (token == QXmlStreamReader::DTD)
            Refuse(QStringLiteral("declares a document type, which no spreadsheet writes"));
        if (token != QXmlStreamReader::Invalid) {
            // A token came, so the count toward the longest-token limit starts again.
            pending_ = 0;
            return token;
        }
        // PrematureEndOfDocument only means the reader needs more bytes; any other error is broken
        // XML.
        if (xml_.error() != QXmlStreamReader::PrematureEndOfDocumentError)
            RefuseContent(QStringLiteral("is broken: %1").arg(xml_.errorString()));
        const QByteArray piece = ReadPiece();
        if (piece.isEmpty()) {
            if (!rootClosed_)
                Refuse(QStringLiteral("breaks off before its XML ends"));
            ended_ = true;
            return QXmlStreamReader::EndDocument;
        }
        pending_ += piece.size();
        // With no token between pieces, pending_ grows: 16 pieces make 1,048,576, not over the
        // limit; 17 make 1,114,112, which is refused.
        if (pending_ > kLongestToken)
            RefuseContent(QStringLiteral("holds a text, tag or run of blanks longer than %1 MB, "
                                         "which no spreadsheet writes")
                              .arg(kLongestToken >> 20));
        xml_.addData(piece);
    }
}

QString XmlPart::ElementText(qsizetype longest) {
    QString text;
    // Depth 1 is the element just started; only text directly inside it is kept.
    for (int depth = 1; depth > 0;) {
        switch (Next()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::EntityReference:
            if (depth == 1)
                text += xml_.text();
            // Checked after each append, so the text may pass `longest` by one token before it is
            // refused.
            if (text.size() > longest)
                RefuseContent(QStringLiteral("holds a text of more than %1 characters, more "
                                             "than a cell holds")
                                  .arg(longest));
            break;
        case QXmlStreamReader::EndDocument:
            // Refuse never returns, so this case does not fall through to default.
            Refuse(QStringLiteral("breaks off before its XML ends"));
        default:
            break;
        }
    }
    return text;
}

void XmlPart::SkipElement() {
    for (int depth = 1; depth > 0;) {
        const QXmlStreamReader::TokenType token = Next();
        if (token == QXmlStreamReader::StartElement)
            ++depth;
        else if (token == QXmlStreamReader::EndElement)
            --depth;
        else if (token == QXmlStreamReader::EndDocument)
            Refuse(QStringLiteral("breaks off before its XML ends"));
    }
}

} // namespace exchange
