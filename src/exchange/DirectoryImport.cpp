#include "exchange/DirectoryImport.h"

#include "data/Connection.h"
#include "data/DbError.h"
#include "data/Duplicates.h"
#include "data/Engine.h"
#include "data/ShipOwnerTable.h"
#include "data/Transaction.h"
#include "exchange/ImportChecks.h"
#include "exchange/ImportSource.h"
#include "exchange/ImportWriter.h"

namespace exchange {

namespace {

constexpr int kImportCacheMegabytes = 8;

// Each page is written once and read little: a large cache of pages would be most of the
// import's memory at a million rows, and saves no time.
class SmallPageCache {
public:
    explicit SmallPageCache(db::Engine& engine)
        : engine_(engine), before_(engine.PageCacheMegabytes()) {
        if (before_ > kImportCacheMegabytes)
            engine_.SetPageCacheMegabytes(kImportCacheMegabytes);
    }
    ~SmallPageCache() {
        try {
            if (before_ > kImportCacheMegabytes)
                engine_.SetPageCacheMegabytes(before_);
        } catch (const db::Error&) {
            // Only reading is slower: the import's own outcome stands.
        }
    }
    SmallPageCache(const SmallPageCache&) = delete;
    SmallPageCache& operator=(const SmallPageCache&) = delete;

private:
    db::Engine& engine_;
    int before_;
};

// Reads the whole file once, checking its rows and handing those that pass to the writer; true
// when it may be written: no problem, and no likely duplicate that is not allowed.
bool ReadAndCheck(const QString& path, const ImportOptions& options, ImportResult& result,
                  RowWriter& writer, ProgressShare& progress) {
    const bool workbook = IsWorkbook(path);
    RowChecker checker(result, writer, !workbook);
    ReadImportFile(path, options, result, checker, progress);
    if (!checker.SawHeader() && result.problemCount == 0)
        checker.Problem(1, QString(), QString(),
                        workbook ? QStringLiteral("the sheet is empty; its first row must name "
                                                  "the columns")
                                 : QStringLiteral("the file is empty; its first line must name "
                                                  "the columns"));
    if (result.problemCount > 0) {
        result.added = result.updated = 0;
        return false;
    }
    return !writer.RefusesDuplicates();
}

} // namespace

ImportResult ImportCsv(db::Connection& connection, const QString& path,
                       const ImportOptions& options) {
    SmallPageCache cache(connection.engine());
    ImportProgress progress(options.progress);
    // First the file alone, while other desks go on saving: read and checked whole, against the
    // directory as it stands. A file that is refused, or only checked, takes no lock at all.
    ImportResult checked;
    {
        RowWriter counter(connection, shipowner::NamedCompanies(connection), false,
                          options.allowDuplicates, checked);
        ProgressShare reading(progress, 0, options.dryRun ? 100 : 40);
        if (!ReadAndCheck(path, options, checked, counter, reading) || options.dryRun)
            return checked;
    }
    // Then once more, writing, in one transaction that holds the table before the first row is
    // read, until the commit: the companies found stored stay as they are (a row deleted by
    // another desk meanwhile would otherwise be updated in vain, or one added there duplicated),
    // and no desk is halfway through saving a row the import writes. The file is read and
    // checked again rather than held: it may have changed, and a million rows take room.
    db::Transaction transaction(connection, db::Transaction::Begin::Immediate);
    connection.engine().LockTable(shipowner::kTable);
    ImportResult result;
    RowWriter writer(connection, shipowner::NamedCompanies(connection), true,
                     options.allowDuplicates, result);
    ProgressShare reading(progress, 40, 80);
    if (!ReadAndCheck(path, options, result, writer, reading))
        return result;
    ProgressShare writing(progress, 80, 100);
    writer.Finish([&writing](qint64 done, qint64 whole) { writing.Done(done, whole); });
    writing.Done(1, 1);
    transaction.commit();
    result.written = true;
    return result;
}

} // namespace exchange
