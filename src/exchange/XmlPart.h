#pragma once

#include "exchange/WorkbookArchive.h"

#include <QXmlStreamReader>
#include <memory>

namespace exchange {

// The XML of one part of a workbook, handed to the XML reader a piece at a time, so that nothing
// longer than kLongestToken is ever held: a text, a tag or a run of blanks that goes on longer
// is refused, as is a part whose bytes are damaged or whose XML is broken or breaks off. Each
// refusal is an XlsxError naming the part, and the sheet's row when one is set.
class XmlPart {
public:
    // A cell holds at most 32,767 characters; written as character references, a few bytes each.
    static constexpr qint64 kLongestToken = 1 << 20;

    explicit XmlPart(std::unique_ptr<PartStream> part);

    // The next token; EndDocument once the root element has closed and the rest of the part has
    // been read and its checksum held.
    QXmlStreamReader::TokenType Next();
    bool AtEnd() const { return ended_; }
    QStringView name() const { return xml_.name(); }
    QXmlStreamAttributes attributes() const { return xml_.attributes(); }
    // The text of the element that has just started, read to its end; elements inside it are
    // skipped. A text longer than `longest` characters is refused.
    QString ElementText(qsizetype longest);
    // Reads past the end of the element that has just started.
    void SkipElement();

    QString partName() const { return part_->name(); }
    qint64 position() const { return part_->position(); }
    qint64 size() const { return part_->size(); }
    // The sheet's row being read, for the messages; 0 outside a sheet.
    void SetRow(int row) { row_ = row; }
    // Refuses the part: what is wrong, in words, after "the workbook's part NAME ".
    [[noreturn]] void Refuse(const QString& why) const;

private:
    QByteArray ReadPiece();
    // Refuses what the part holds, once its bytes are known to be as they were packed.
    [[noreturn]] void RefuseContent(const QString& why);

    std::unique_ptr<PartStream> part_;
    QXmlStreamReader xml_;
    qint64 pending_ = 0; // bytes handed to the reader since it last gave a token
    int depth_ = 0;
    bool rootClosed_ = false;
    bool ended_ = false;
    int row_ = 0;
};

} // namespace exchange
