/*
 * Buffers the CSV text of a header and its rows in memory and writes it out in blocks of about a
 * megabyte. Each value becomes its field's bytes through AppendValue and AppendField, and each
 * record ends with CRLF, which is where the buffer may be flushed. Commit() writes what is left
 * and, only when the writer opened the file itself, commits that file. A write that falls short
 * throws FileError.
 */
#include "exchange/CsvTableWriter.h"

#include "exchange/CellText.h"

#include <charconv>
#include <csv.h>

namespace exchange {

namespace {

// The buffer is flushed once a record ends with at least this many bytes in it.
constexpr qsizetype kFlushSize = 1 << 20;

bool NeedsQuotes(const QByteArray& value) {
    for (const char c : value)
        if (c == ',' || c == '"' || c == '\r' || c == '\n')
            return true;
    return false;
}

} // namespace

CsvTableWriter::CsvTableWriter(const QString& path, const QStringList& header)
    : file_(std::make_unique<ExportFile>(path)), out_(&file_->file()), path_(path) {
    // The byte-order mark goes first, into the buffer, so it is written with the header. The
    // device constructor leaves it out.
    buffer_.append("\xEF\xBB\xBF");
    WriteHeader(header);
}

CsvTableWriter::CsvTableWriter(QIODevice& out, const QStringList& header) : out_(&out) {
    WriteHeader(header);
}

void CsvTableWriter::WriteHeader(const QStringList& header) {
    // The reserve covers the flush size plus room for the record that crosses it, so the buffer
    // seldom grows.
    buffer_.reserve(kFlushSize + 4096);
    for (int i = 0; i < header.size(); ++i) {
        if (i > 0)
            buffer_.append(',');
        AppendField(buffer_, header[i].toUtf8());
    }
    AppendRecordEnd();
}

void CsvTableWriter::AppendField(QByteArray& line, const QByteArray& value) {
    if (!NeedsQuotes(value)) {
        line.append(value);
        return;
    }
    // Quoted, with every quote doubled: at most twice the value and the two quotes.
    const qsizetype start = line.size();
    // For example, the 3 bytes a"b get 8 bytes of room, csv_write writes the 6 bytes "a""b", and
    // the line is cut back to those.
    line.resize(start + 2 * value.size() + 2);
    const size_t written =
        csv_write(line.data() + start, line.size() - start, value.constData(), value.size());
    line.resize(start + static_cast<qsizetype>(written));
}

void CsvTableWriter::WriteRow(const QVector<QVariant>& values) {
    for (int i = 0; i < values.size(); ++i) {
        if (i > 0)
            buffer_.append(',');
        AppendValue(values[i]);
    }
    AppendRecordEnd();
}

void CsvTableWriter::AppendValue(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return;
    case QMetaType::LongLong:
    // A 64-bit integer takes at most 20 digits and a sign, which fits in 24 bytes. Numbers are
    // written bare, since they never need quotes.
    case QMetaType::Int: {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value.toLongLong()).ptr;
        buffer_.append(digits, end - digits);
        return;
    }
    // Bytes go out as they are, without the apostrophe guard that text gets.
    case QMetaType::QByteArray:
        AppendField(buffer_, value.toByteArray());
        return;
    default: {
        // requiredSpace gives an upper bound for the UTF-8. The scratch buffer is then cut back to
        // what the encoder actually wrote.
        const QString text = Guarded(value.toString());
        scratch_.resize(utf8_.requiredSpace(text.size()));
        scratch_.truncate(utf8_.appendToBuffer(scratch_.data(), text) - scratch_.data());
        AppendField(buffer_, scratch_);
    }
    }
}

void CsvTableWriter::AppendRecordEnd() {
    buffer_.append("\r\n", 2);
    if (buffer_.size() >= kFlushSize)
        Flush();
}

void CsvTableWriter::Flush() {
    // With no file of its own the writer names the destination "-".
    if (out_->write(buffer_) != buffer_.size())
        throw FileError(FileError::CannotWrite, file_ ? path_ : QStringLiteral("-"),
                        out_->errorString());
    buffer_.resize(0); // keeps the capacity for the next rows
}

void CsvTableWriter::Commit() {
    Flush();
    if (file_)
        file_->Commit();
}

} // namespace exchange
