#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

namespace exchange {

// What a part of a workbook may unpack to. A workbook is a zip archive that anyone can make: a
// few megabytes can unpack to gigabytes (a zip bomb), so every part is checked against these
// before it is read, and read as a stream.
struct PartLimits {
    qint64 largest;        // bytes, unpacked
    qint64 ratioFreeBytes; // a part this small may be packed as tightly as it likes
    int ratio;             // else it may unpack to at most this many times its packed size
};

// A sheet or the shared texts: Excel's most rows (1,048,576) of the directory's 18 columns
// unpack to well under a gigabyte. Sheets pack 5 to 50 times; 200 leaves room, and a bomb packs
// some 1,000 times.
inline constexpr PartLimits kLargePart{qint64(1) << 30, qint64(16) << 20, 200};
// The workbook, its relationships and its styles: kilobytes in any real workbook.
inline constexpr PartLimits kSmallPart{qint64(16) << 20, qint64(16) << 20, 200};

// One part of the workbook, unpacked as it is read. It ends only when every byte its header
// promises has come and their checksum holds; anything else throws XlsxError naming the part.
class PartStream {
public:
    virtual ~PartStream() = default;
    QString name() const { return name_; }
    // The unpacked size the archive gives, checked against the limits before the part opened.
    qint64 size() const { return size_; }
    qint64 position() const { return position_; }
    // The next bytes, at most `most`; empty at the end, once the checksum held.
    QByteArray Read(qint64 most);

protected:
    PartStream(const QString& name, qint64 size) : name_(name), size_(size) {}
    // Reads into the buffer; 0 at the end of the packed data, negative when it is broken.
    virtual int ReadPacked(char* data, unsigned most) = 0;
    // Whether the bytes read match the checksum the archive gives.
    virtual bool ChecksumHolds() = 0;

private:
    QString name_;
    qint64 size_;
    qint64 position_ = 0;
    bool ended_ = false;
};

// An Excel workbook (.xlsx) opened as the zip archive it is. One part is open at a time.
class WorkbookArchive {
public:
    explicit WorkbookArchive(const QString& path);
    ~WorkbookArchive();
    WorkbookArchive(const WorkbookArchive&) = delete;
    WorkbookArchive& operator=(const WorkbookArchive&) = delete;

    // The part of the name, checked against the limits; null when the archive has none.
    std::unique_ptr<PartStream> Open(const QString& part, const PartLimits& limits);
    // The same, for a part every workbook has.
    std::unique_ptr<PartStream> Require(const QString& part, const PartLimits& limits);
    // The unpacked size the archive gives for the part; 0 when it has none. Not while a part is
    // open: it moves the archive to another part.
    qint64 DeclaredSize(const QString& part);

private:
    void* zip_;
};

} // namespace exchange
