// Workbooks made to exhaust an import, at the sizes they were measured at: each is imported
// into a directory of one company by a process of its own, which prints how long the import took,
// how far its resident memory rose, and what it said; the directory must come out unchanged
// (or, for the sound workbook, with the sheet's rows added).
//
//   workbook_attacks [--keep DIR]   DIR keeps the workbooks made (they take some 25 MB)
#include "ProcessMemory.h"
#include "data/Connection.h"
#include "data/DatabaseFile.h"
#include "data/Duplicates.h"
#include "exchange/DirectoryImport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <unzip.h>
#include <zip.h>
#include <zlib.h>

namespace {

const char kSheet[] = "xl/worksheets/sheet1.xml";
const char kMain[] = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
const char kRelationships[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// How long a child may take before it is taken for one that would never end.
constexpr int kChildLimitMs = 300000;

// A zip archive written part by part, each part as a stream of pieces.
class ZipWriter {
public:
    explicit ZipWriter(const QString& path)
        : zip_(zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE)) {}
    ~ZipWriter() { zipClose(zip_, nullptr); }

    // A part packed at the given level; `write` hands over its pieces.
    void Packed(const char* name, int level,
                const std::function<void(const std::function<void(const QByteArray&)>&)>& write) {
        zip_fileinfo info{};
        zipOpenNewFileInZip64(zip_, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, level,
                              1);
        write([this](const QByteArray& piece) {
            zipWriteInFileInZip(zip_, piece.constData(), static_cast<unsigned>(piece.size()));
        });
        zipCloseFileInZip(zip_);
    }
    void Packed(const char* name, const QByteArray& text) {
        Packed(name, Z_DEFAULT_COMPRESSION, [&text](const auto& put) { put(text); });
    }
    // A part stored unpacked, under a checksum one off from its bytes' own.
    void StoredWithWrongChecksum(const char* name, const QByteArray& bytes) {
        zip_fileinfo info{};
        zipOpenNewFileInZip2_64(zip_, name, &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 1, 0);
        zipWriteInFileInZip(zip_, bytes.constData(), static_cast<unsigned>(bytes.size()));
        const uLong checksum = crc32(0L, reinterpret_cast<const Bytef*>(bytes.constData()),
                                     static_cast<uInt>(bytes.size()));
        zipCloseFileInZipRaw64(zip_, static_cast<ZPOS64_T>(bytes.size()), checksum ^ 1);
    }

private:
    zipFile zip_;
};

QByteArray Xml(const QByteArray& text) {
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + text;
}

// The workbook and its relationships around one sheet, and shared texts when asked for.
void Skeleton(ZipWriter& zip, bool sharedTexts) {
    zip.Packed(
        "xl/workbook.xml",
        Xml(QByteArray("<workbook ") + kMain + " xmlns:r=\"" + kRelationships +
            "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"));
    QByteArray links = QByteArray("<Relationship Id=\"rId1\" Type=\"") + kRelationships +
                       "/worksheet\" Target=\"worksheets/sheet1.xml\"/>";
    if (sharedTexts)
        links += QByteArray("<Relationship Id=\"rId2\" Type=\"") + kRelationships +
                 "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
    zip.Packed("xl/_rels/workbook.xml.rels",
               Xml("<Relationships "
                   "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
                   links + "</Relationships>"));
}

QByteArray SheetStart() {
    return Xml(QByteArray("<worksheet ") + kMain + "><sheetData>") +
           "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>公司名称</t></is></c>"
           "<c r=\"B1\" t=\"inlineStr\"><is><t>国家</t></is></c></row>";
}
const QByteArray kSheetEnd("</sheetData></worksheet>");

QByteArray InlineCell(const QByteArray& reference, const QByteArray& text) {
    return "<c r=\"" + reference + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

// Rows 2 to last of companies with a name and a country, a megabyte at a time.
void CompanyRows(int last, const std::function<void(const QByteArray&)>& put) {
    QByteArray rows;
    for (int row = 2; row <= last; ++row) {
        const QByteArray n = QByteArray::number(row);
        rows += "<row r=\"" + n + "\">" +
                InlineCell("A" + n, "Company " + n + " " + QByteArray::number(row * 7919 % 10007)) +
                InlineCell("B" + n, "希腊") + "</row>";
        if (rows.size() > (1 << 20)) {
            put(rows);
            rows.clear();
        }
    }
    put(rows);
}

// Puts `count` bytes of `c` in pieces of a megabyte.
void Repeated(char c, qint64 count, const std::function<void(const QByteArray&)>& put) {
    const QByteArray piece(1 << 20, c);
    for (qint64 left = count; left > 0; left -= piece.size())
        put(left >= piece.size() ? piece : piece.left(left));
}

void SoundSheet(const QString& path) {
    ZipWriter zip(path);
    Skeleton(zip, false);
    zip.Packed(kSheet, Z_DEFAULT_COMPRESSION, [](const auto& put) {
        put(SheetStart());
        CompanyRows(200001, put);
        put(kSheetEnd);
    });
}

// The sound sheet with one byte of its packed data flipped halfway through.
void FlippedByte(const QString& path) {
    SoundSheet(path);
    unzFile zip = unzOpen64(QFile::encodeName(path).constData());
    unz_file_info64 info{};
    unzLocateFile(zip, kSheet, 1);
    unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0);
    unzOpenCurrentFile(zip);
    const qint64 at = static_cast<qint64>(unzGetCurrentFileZStreamPos64(zip)) +
                      static_cast<qint64>(info.compressed_size / 2);
    unzCloseCurrentFile(zip);
    unzClose(zip);
    QFile file(path);
    file.open(QIODevice::ReadWrite);
    file.seek(at);
    char byte = 0;
    file.getChar(&byte);
    file.seek(at);
    file.putChar(static_cast<char>(byte ^ 0xFF));
}

// A sheet with so many blanks between its first rows and the rest.
void Blanks(const QString& path, qint64 blanks) {
    ZipWriter zip(path);
    Skeleton(zip, false);
    zip.Packed(kSheet, Z_BEST_COMPRESSION, [blanks](const auto& put) {
        put(SheetStart());
        Repeated(' ', blanks, put);
        CompanyRows(3, put);
        put(kSheetEnd);
    });
}

// A sheet whose second row holds one cell of so many letters.
void OneLongCell(const QString& path, qint64 letters) {
    ZipWriter zip(path);
    Skeleton(zip, false);
    zip.Packed(kSheet, Z_BEST_COMPRESSION, [letters](const auto& put) {
        put(SheetStart() + "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>");
        Repeated('a', letters, put);
        put("</t></is></c></row>" + kSheetEnd);
    });
}

void ManySharedTexts(const QString& path) {
    ZipWriter zip(path);
    Skeleton(zip, true);
    constexpr int kTexts = 20000000;
    zip.Packed("xl/sharedStrings.xml", Z_DEFAULT_COMPRESSION, [](const auto& put) {
        put(Xml(QByteArray("<sst ") + kMain + ">"));
        QByteArray texts;
        for (int i = 0; i < kTexts; ++i) {
            texts += "<si><t>shared text " + QByteArray::number(i) + "</t></si>";
            if (texts.size() > (1 << 20)) {
                put(texts);
                texts.clear();
            }
        }
        put(texts + "</sst>");
    });
    zip.Packed(kSheet, SheetStart() + "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>" +
                           QByteArray::number(kTexts - 1) + "</v></c></row>" + kSheetEnd);
}

void FarColumn(const QString& path) {
    ZipWriter zip(path);
    Skeleton(zip, false);
    zip.Packed(kSheet, Z_DEFAULT_COMPRESSION, [](const auto& put) {
        put(SheetStart());
        QByteArray rows;
        for (int row = 2; row <= 200001; ++row) {
            const QByteArray n = QByteArray::number(row);
            rows += "<row r=\"" + n + "\">" + InlineCell("XFD" + n, "x") + "</row>";
        }
        put(rows + kSheetEnd);
    });
}

void StoredWrongChecksum(const QString& path) {
    ZipWriter zip(path);
    Skeleton(zip, false);
    QByteArray sheet = SheetStart();
    CompanyRows(1001, [&sheet](const QByteArray& rows) { sheet += rows; });
    zip.StoredWithWrongChecksum(kSheet, sheet + kSheetEnd);
}

struct Attack {
    const char* name;
    void (*make)(const QString& path);
};

// The child: imports the workbook into a new directory of one company and prints the seconds,
// the rise of its resident memory in MB, the companies before and after, and what the import
// said first.
int ImportChild(const QString& workbook, const QString& directory) {
    db::Connection connection;
    dbfile::Create(connection, directory);
    connection.Execute(QStringLiteral("insert into Orvandel (公司名称) values ('stored')"));
    const qint64 before = shipowner::NamedCompanies(connection).size();
    ResetPeakMemory();
    const long rss = StatusKb("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    exchange::ImportOptions options;
    options.allowDuplicates = true;
    const exchange::ImportResult result = exchange::ImportCsv(connection, workbook, options);
    const double seconds = timer.nsecsElapsed() / 1e9;
    const double megabytes = (StatusKb("VmHWM:") - rss) / 1024.0;
    const QString said = result.problems.isEmpty()
                             ? QStringLiteral("added %1 companies").arg(result.added)
                             : result.problems.first().reason;
    std::printf("%.2f\t%.1f\t%lld\t%lld\t%s\n", seconds, megabytes, static_cast<long long>(before),
                static_cast<long long>(shipowner::NamedCompanies(connection).size()),
                qPrintable(said));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() == 4 && arguments[1] == QLatin1String("--import-child"))
        return ImportChild(arguments[2], arguments[3]);
    QTemporaryDir temporary;
    const QString work = arguments.size() == 3 && arguments[1] == QLatin1String("--keep")
                             ? arguments[2]
                             : temporary.path();
    const Attack attacks[] = {
        {"sound: 200,000 companies", SoundSheet},
        {"a byte flipped in the sheet's packed data", FlippedByte},
        {"2 GiB of blanks in the sheet",
         [](const QString& path) { Blanks(path, qint64(2) << 30); }},
        {"512 MiB of blanks in the sheet", [](const QString& path) { Blanks(path, 512 << 20); }},
        {"one cell of 1 GiB", [](const QString& path) { OneLongCell(path, qint64(1) << 30); }},
        {"one cell of 15 MiB", [](const QString& path) { OneLongCell(path, 15 << 20); }},
        {"20 million shared texts", ManySharedTexts},
        {"200,000 rows with a value at XFD", FarColumn},
        {"a stored sheet with a wrong checksum", StoredWrongChecksum},
    };
    std::printf("bench/workbook_attacks: each imported into a directory of 1 company\n");
    std::printf("%-44s %9s %9s %11s %8s  %s\n", "workbook", "on disk", "import", "memory", "after",
                "what the import said");
    int index = 0;
    for (const Attack& attack : attacks) {
        const QString path = QStringLiteral("%1/attack%2.xlsx").arg(work).arg(++index);
        attack.make(path);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--import-child"), path,
                     QStringLiteral("%1/directory%2.bcd").arg(temporary.path()).arg(index)});
        if (!child.waitForFinished(kChildLimitMs)) {
            child.kill();
            child.waitForFinished();
            std::printf("%-44s %7.1f MB  killed after %d s\n", attack.name,
                        QFile(path).size() / 1048576.0, kChildLimitMs / 1000);
            continue;
        }
        const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split('\t');
        if (child.exitCode() != 0 || figures.size() != 5) {
            std::printf("%-44s failed (exit %d)\n", attack.name, child.exitCode());
            continue;
        }
        std::printf("%-44s %6.1f MB %7s s %+8.1f MB %8s  %s\n", attack.name,
                    QFile(path).size() / 1048576.0, figures[0].constData(), figures[1].toDouble(),
                    figures[3].constData(), figures[4].constData());
        if (QFileInfo::exists(path) && work == temporary.path())
            QFile::remove(path);
    }
    return 0;
}
