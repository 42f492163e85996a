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

#include <optional>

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
    // Checking and writing go together, in one transaction that takes the write lock first, so
    // that the companies found stored stay as they are until the end; any problem rolls it all
    // back.
    std::optional<db::Transaction> transaction;
    if (!options.dryRun) {
        transaction.emplace(connection, db::Transaction::Begin::Immediate);
        // The companies found stored stay as they are until the end: a row deleted by another
        // desk meanwhile would otherwise be updated in vain, or one added there duplicated.
        connection.engine().LockTable(shipowner::kTable);
    }
    ImportResult result;
    RowWriter writer(connection, shipowner::NamedCompanies(connection), !options.dryRun,
                     options.allowDuplicates, result);
    ImportProgress progress(options.progress);
    ProgressShare reading(progress, 0, options.dryRun ? 100 : 50);
    if (!ReadAndCheck(path, options, result, writer, reading) || options.dryRun)
        return result;
    ProgressShare writing(progress, 50, 100);
    writer.Finish([&writing](qint64 done, qint64 whole) { writing.Done(done, whole); });
    writing.Done(1, 1);
    transaction->commit();
    result.written = true;
    return result;
}

} // namespace exchange
