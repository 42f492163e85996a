#include "exchange/WorkbookArchive.h"

#include "exchange/XlsxReader.h"

#include <QFile>
#include <QLocale>
#include <unzip.h>

namespace exchange {

namespace {

// Zip compression method numbers: 0 stores the bytes as they are and 8 is deflate; bit 0 of the
// general flags marks an encrypted entry.
constexpr unsigned long kStored = 0;
constexpr unsigned long kDeflated = 8;
constexpr unsigned long kEncryptedFlag = 1;

// Uses the C locale so the decimal mark is always a point: 16,777,216 bytes gives "16.0 MB".
QString Megabytes(qint64 bytes) {
    return QLocale::c().toString(double(bytes) / (1 << 20), 'f', 1) + QStringLiteral(" MB");
}

[[noreturn]] void Refuse(const QString& part, const QString& why) {
    throw XlsxError(0, QStringLiteral("the workbook's part %1 %2").arg(part, why));
}

// The part the archive has open now.
class ZipPart : public PartStream {
public:
    ZipPart(unzFile zip, const QString& name, qint64 size) : PartStream(name, size), zip_(zip) {}
    // Closes the current file only when the stream is dropped before its end; ChecksumHolds has
    // already closed it otherwise, so it is closed once.
    ~ZipPart() override {
        if (open_)
            unzCloseCurrentFile(zip_);
    }

protected:
    // Reads the archive's current file, which Open left at this part; another Open or DeclaredSize
    // on the same archive would move it.
    int ReadPacked(char* data, unsigned most) override {
        return unzReadCurrentFile(zip_, data, most);
    }
    bool ChecksumHolds() override {
        open_ = false;
        // The library compares the checksum once every byte has been read, stored parts too.
        return unzCloseCurrentFile(zip_) == UNZ_OK;
    }

private:
    unzFile zip_;
    bool open_ = true;
};

} // namespace

// Each read asks the library for 1 byte to 1 MiB, whatever most is: Read(0) still makes progress,
// and Read(1 << 30) allocates no more than a mebibyte.
QByteArray PartStream::Read(qint64 most) {
    if (ended_)
        return QByteArray();
    QByteArray bytes(static_cast<qsizetype>(qBound(qint64(1), most, qint64(1) << 20)),
                     Qt::Uninitialized);
    const int read = ReadPacked(bytes.data(), static_cast<unsigned>(bytes.size()));
    if (read < 0)
        Refuse(name_, QStringLiteral("is damaged: its packed data is broken after %1 bytes "
                                     "(error %2)")
                          .arg(position_)
                          .arg(read));
    // Zero bytes means the packed data has run out. The end is accepted only when exactly the
    // declared size has come (1,000 of 1,000 bytes) and the checksum then holds; ended_ makes
    // later calls return empty without calling the library.
    if (read == 0) {
        if (position_ != size_)
            Refuse(name_, QStringLiteral("is damaged: it ends after %1 of the %2 bytes its header "
                                         "promises")
                              .arg(position_)
                              .arg(size_));
        if (!ChecksumHolds())
            Refuse(name_, QStringLiteral("is damaged: its checksum does not match its bytes"));
        ended_ = true;
        return QByteArray();
    }
    position_ += read;
    bytes.resize(read);
    return bytes;
}

// encodeName gives the path in the file system's 8-bit encoding for unzOpen64; a null handle
// stands for a missing file and a non-zip file alike.
WorkbookArchive::WorkbookArchive(const QString& path)
    : zip_(unzOpen64(QFile::encodeName(path).constData())) {
    if (zip_ == nullptr)
        throw XlsxError(0, QStringLiteral("the file is not an Excel workbook (.xlsx): it is not a "
                                          "zip archive"));
}

WorkbookArchive::~WorkbookArchive() {
    unzClose(zip_);
}

qint64 WorkbookArchive::DeclaredSize(const QString& part) {
    unz_file_info64 info{};
    // The 1 asks for a case-sensitive match. On any failure the size is 0, and the archive's
    // current file has moved either way.
    if (unzLocateFile(zip_, part.toUtf8().constData(), 1) != UNZ_OK ||
        unzGetCurrentFileInfo64(zip_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return 0;
    return static_cast<qint64>(info.uncompressed_size);
}

// Returns null only when no part has the name, and every other problem throws. All checks use the
// header's figures, so nothing is unpacked before they pass.
std::unique_ptr<PartStream> WorkbookArchive::Open(const QString& part, const PartLimits& limits) {
    unz_file_info64 info{};
    if (unzLocateFile(zip_, part.toUtf8().constData(), 1) != UNZ_OK)
        return nullptr;
    if (unzGetCurrentFileInfo64(zip_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        Refuse(part, QStringLiteral("cannot be found in the archive's directory"));
    if (info.flag & kEncryptedFlag)
        Refuse(part, QStringLiteral("is encrypted"));
    if (info.compression_method != kStored && info.compression_method != kDeflated)
        Refuse(part, QStringLiteral("is packed in a way workbooks are not (method %1)")
                         .arg(info.compression_method));
    // The library unpacks no more than the header promises, so the promise bounds the work.
    const auto size = static_cast<qint64>(qMin<quint64>(info.uncompressed_size, 1ULL << 62));
    // Capped at 2^62 like size, so both fit a qint64 and the ratio test never sees a negative
    // value.
    const auto packed = static_cast<qint64>(qMin<quint64>(info.compressed_size, 1ULL << 62));
    if (info.compression_method == kStored && size != packed)
        Refuse(part, QStringLiteral("is damaged: stored unpacked, yet its two sizes differ"));
    if (size > limits.largest)
        Refuse(part, QStringLiteral("would unpack to %1 bytes, more than the %2 (%3) such a part "
                                    "may take")
                         .arg(QLocale(QLocale::English).toString(size),
                              QLocale(QLocale::English).toString(limits.largest),
                              Megabytes(limits.largest)));
    // Parts up to ratioFreeBytes may pack as tightly as they like. Under kLargePart, a part
    // claiming 300 MiB from 1 MiB packed gives 300 / 200 = 1.5 MiB > 1 MiB and is refused. Under
    // kSmallPart this test never fires, because largest equals ratioFreeBytes.
    if (size > limits.ratioFreeBytes && size / limits.ratio > packed)
        Refuse(part, QStringLiteral("would unpack to %1 from %2, more than %3 times its packed "
                                    "size: no spreadsheet packs so tightly (a zip bomb)")
                         .arg(Megabytes(size), Megabytes(packed))
                         .arg(limits.ratio));
    // Opening comes last, so a refused part leaves no current file open; the ZipPart returned
    // shares zip_ and closes it.
    if (unzOpenCurrentFile(zip_) != UNZ_OK)
        Refuse(part, QStringLiteral("cannot be unpacked"));
    return std::make_unique<ZipPart>(zip_, part, size);
}

std::unique_ptr<PartStream> WorkbookArchive::Require(const QString& part,
                                                     const PartLimits& limits) {
    // Turns a missing part into the "not an Excel workbook" error, since every workbook has this
    // part.
    std::unique_ptr<PartStream> stream = Open(part, limits);
    if (!stream)
        throw XlsxError(
            0, QStringLiteral("the file is not an Excel workbook (.xlsx): it has no %1").arg(part));
    return stream;
}

} // namespace exchange
