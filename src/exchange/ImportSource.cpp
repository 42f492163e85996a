#include "exchange/ImportSource.h"

#include "exchange/CsvReader.h"
#include "exchange/ImportChecks.h"
#include "exchange/TableFile.h"
#include "exchange/XlsxReader.h"

#include <QFile>
#include <QStringDecoder>
#include <optional>

namespace exchange {

namespace {

const QByteArray kUtf8Bom("\xEF\xBB\xBF");
const QString kUtf8 = QStringLiteral("UTF-8");
const QString kGb18030 = QStringLiteral("GB18030");

// The file's bytes a piece at a time, so that a large file is never held whole.
class FileReader {
public:
    explicit FileReader(const QString& path) : file_(path), path_(path) {
        if (!file_.open(QIODevice::ReadOnly))
            throw FileError(FileError::CannotRead, path, file_.errorString());
    }
    qint64 Size() const { return file_.size(); }
    qint64 Position() const { return file_.pos(); }
    QByteArray Start(qint64 size) { return file_.peek(size); }
    void Rewind(qint64 to) { file_.seek(to); }
    // The next piece; empty at the end.
    QByteArray Next() {
        QByteArray piece = file_.read(kPiece);
        if (file_.error() != QFile::NoError)
            throw FileError(FileError::CannotRead, path_, file_.errorString());
        return piece;
    }

private:
    static constexpr qint64 kPiece = 1 << 20;
    QFile file_;
    QString path_;
};

// How the file's text is to be read: as UTF-8 (no name) or through a decoder, after its first
// bytes (a byte-order mark).
struct TextEncoding {
    QString decoder;
    qint64 skip = 0;
};

// What one pass over the lines of a file found about UTF-8.
struct Utf8Lines {
    bool valid = true;
    int firstInvalid = 0;  // the first line that is not UTF-8
    bool someUtf8 = false; // a line beyond ASCII that is UTF-8
};

Utf8Lines ScanUtf8Lines(FileReader& file, qint64 skip) {
    Utf8Lines found;
    int line = 0;
    const auto check = [&](QByteArrayView text) {
        ++line;
        if (!QUtf8StringView(text).isValidUtf8()) {
            found.valid = false;
            if (found.firstInvalid == 0)
                found.firstInvalid = line;
        } else if (std::any_of(text.cbegin(), text.cend(),
                               [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
            found.someUtf8 = true;
        }
    };
    file.Rewind(skip);
    QByteArray unfinished; // the line the last piece ended in
    for (QByteArray piece; !(piece = file.Next()).isEmpty();) {
        unfinished += piece;
        qsizetype from = 0;
        for (qsizetype end; (end = unfinished.indexOf('\n', from)) >= 0; from = end + 1)
            check(QByteArrayView(unfinished).sliced(from, end - from));
        unfinished.remove(0, from);
    }
    check(unfinished);
    return found;
}

// Whether the whole file, after `skip` bytes, is text in the decoder's encoding.
bool Decodes(FileReader& file, const TextEncoding& encoding) {
    QStringDecoder decoder(encoding.decoder.toUtf8().constData());
    file.Rewind(encoding.skip);
    for (QByteArray piece; !(piece = file.Next()).isEmpty();) {
        const QString text = decoder.decode(piece);
        if (decoder.hasError())
            return false;
    }
    return true;
}

// How to read the file's text, or nothing (with the problem noted) when it is not text in the
// encoding it is read in. Reads the whole file once; the rows are read in a second pass.
std::optional<TextEncoding> EncodingOf(FileReader& file, const QString& path,
                                       const QString& encoding, ImportResult& result,
                                       RowChecker& checker) {
    const QByteArray start = file.Start(3);
    QString name = encoding;
    if (name.isEmpty()) {
        if (start.startsWith("\xFF\xFE") || start.startsWith("\xFE\xFF")) {
            result.encoding = QStringLiteral("UTF-16");
            const TextEncoding utf16{start.startsWith("\xFF\xFE") ? QStringLiteral("UTF-16LE")
                                                                  : QStringLiteral("UTF-16BE"),
                                     2};
            if (Decodes(file, utf16))
                return utf16;
            checker.Problem(0, QString(), QString(),
                            QStringLiteral("the file starts as UTF-16 text but is not valid "
                                           "UTF-16"));
            return std::nullopt;
        }
        if (!start.startsWith(kUtf8Bom)) {
            const Utf8Lines lines = ScanUtf8Lines(file, 0);
            if (lines.valid) {
                result.encoding = kUtf8;
                return TextEncoding{};
            }
            if (lines.someUtf8) {
                result.encoding = kUtf8;
                checker.Problem(lines.firstInvalid, QString(), QString(),
                                QStringLiteral("the line is not UTF-8 text, as the other lines "
                                               "are; a file must be in one encoding"));
                return std::nullopt;
            }
            name = kGb18030;
        }
    }
    if (name.isEmpty() || name.compare(kUtf8, Qt::CaseInsensitive) == 0) {
        result.encoding = kUtf8;
        const qint64 skip = start.startsWith(kUtf8Bom) ? kUtf8Bom.size() : 0;
        if (ScanUtf8Lines(file, skip).valid)
            return TextEncoding{QString(), skip};
        checker.Problem(0, QString(), QString(),
                        QStringLiteral("the file is not valid UTF-8 text; name its encoding with "
                                       "--encoding"));
        return std::nullopt;
    }
    if (!QStringDecoder(name.toUtf8().constData()).isValid())
        throw FileError(FileError::UnknownEncoding, path,
                        QStringLiteral("no encoding named %1 is known here").arg(name));
    result.encoding = name;
    if (Decodes(file, {name, 0}))
        return TextEncoding{name, 0};
    checker.Problem(0, QString(), QString(),
                    encoding.isEmpty()
                        ? QStringLiteral("the file is neither UTF-8 nor GB18030 text; name its "
                                         "encoding with --encoding")
                        : QStringLiteral("the file is not valid %1 text").arg(name));
    return std::nullopt;
}

// Hands the records of the file's text to the checker, a piece at a time; a break of the CSV
// rules is a problem.
void ReadCsv(FileReader& file, const TextEncoding& encoding, char separator, RowChecker& checker,
             ProgressShare& reading) {
    std::optional<QStringDecoder> decoder;
    if (!encoding.decoder.isEmpty())
        decoder.emplace(encoding.decoder.toUtf8().constData());
    std::optional<CsvReader> csv; // once the first piece shows the separator
    file.Rewind(encoding.skip);
    try {
        for (QByteArray piece; !(piece = file.Next()).isEmpty();) {
            if (decoder)
                piece = QString(decoder->decode(piece)).toUtf8();
            if (!csv)
                csv.emplace([&checker](const CsvReader::Record& record) { checker.Take(record); },
                            separator != 0 ? separator : CsvReader::SeparatorOf(piece));
            csv->Feed(piece);
            reading.Done(file.Position(), file.Size());
        }
        if (csv)
            csv->Finish();
    } catch (const CsvSyntaxError& error) {
        checker.Problem(error.line(), QString(), QString(), error.reason());
    }
}

// Hands the rows of the workbook's sheet to the checker; what the reader refuses is a problem.
void ReadWorkbook(const QString& path, const QString& sheet, ImportResult& result,
                  RowChecker& checker, ProgressShare& reading) {
    // A workbook is unpacked part by part as it is read; here only whether it can be read.
    if (QFile file(path); !file.open(QIODevice::ReadOnly))
        throw FileError(FileError::CannotRead, path, file.errorString());
    try {
        result.sheet = XlsxReader::Read(
            path, sheet, [&checker](const CsvReader::Record& record) { checker.Take(record); },
            [&checker](int line, const QString& column, const QString& value,
                       const QString& reason) { checker.Problem(line, column, value, reason); },
            [&reading](qint64 done, qint64 whole) { reading.Done(done, whole); });
    } catch (const XlsxError& error) {
        checker.Problem(error.line(), QString(), QString(), error.reason());
    }
}

} // namespace

void ImportProgress::Done(int from, int to, qint64 part, qint64 whole) {
    if (!report_ || whole <= 0)
        return;
    const int percent =
        from + static_cast<int>((to - from) * qBound<qint64>(0, part, whole) / whole);
    if (percent > last_)
        report_(last_ = percent);
}

bool IsWorkbook(const QString& path) {
    FileFormat format = FileFormat::Csv;
    return FormatOf(path, format) && format == FileFormat::Xlsx;
}

void ReadImportFile(const QString& path, const ImportOptions& options, ImportResult& result,
                    RowChecker& checker, ProgressShare& progress) {
    if (IsWorkbook(path)) {
        ReadWorkbook(path, options.sheet, result, checker, progress);
        return;
    }
    FileReader file(path);
    const std::optional<TextEncoding> encoding =
        EncodingOf(file, path, options.encoding, result, checker);
    if (encoding)
        ReadCsv(file, *encoding, options.separator, checker, progress);
}

} // namespace exchange
