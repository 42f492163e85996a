/*
 * Stores a query's result cells as compact UTF-8 rows and serves them to a Qt table view through a
 * model that tells the view about new and changed rows in batches. It also estimates text widths
 * so columns can be fitted cheaply. Appended rows go from ResultGrid::AppendRowUtf8 to
 * ResultGridModel::AppendRow and Utf8Rows::SetRow. A zero-delay Announce then reports all
 * stored-but-unannounced rows and the dirty range at once. While rows arrive only by append,
 * WidestTexts keeps per-column notes from AdvanceTable estimates, and AutoSize measures only a few
 * texts; any other change makes the notes stale, and AutoSize measures every row instead. In the
 * grid's row addressing, row 0 is the header and data row r is model row r-1.
 */
#include "screens/ResultGrid.h"

#include "screens/ResultGridAccessible.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QVarLengthArray>
#include <QtMath>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

namespace {

// Stands in for each malformed UTF-8 sequence in AdvanceTable::Of, so a broken byte is measured as
// one visible character.
constexpr char32_t kReplacementCharacter = 0xFFFD;

} // namespace

// The row encoding depends on the column count, so changing it discards every row; callers must
// Resize before reading or writing rows again.
void Utf8Rows::SetColumns(int columns) {
    columns_ = columns;
    rows_.Resize(0);
    bytes_.Resize(0);
}

void Utf8Rows::Resize(size_t rows) {
    const size_t old = rows_.Size();
    rows_.Resize(rows);
    // PlainArray::Resize leaves new slots unwritten, so only the added rows are marked empty; for
    // example, growing from 3 to 5 rows marks indices 3 and 4, and shrinking marks nothing.
    std::fill(rows_.Data() + std::min(old, rows), rows_.Data() + rows, kEmptyRow);
    // Bytes are given back only when every row goes; shrinking to a nonzero count leaves the
    // dropped rows' bytes in the block.
    if (rows == 0)
        bytes_.Resize(0);
}

// Walks the row's cells in order, decoding each length and skipping its bytes until it reaches
// `column`, so the cost grows with the column index. The row must be below the row count and the
// column below Columns().
QByteArrayView Utf8Rows::At(size_t row, int column) const {
    const quint32 offset = rows_.Data()[row];
    // An unwritten row reads as empty in every column.
    if (offset == kEmptyRow)
        return QByteArrayView();
    const char* p = bytes_.Data() + offset;
    for (int cell = 0;; ++cell) {
        size_t length = 0;
        for (int shift = 0;; shift += 7) {
            const auto byte = static_cast<unsigned char>(*p++);
            // Lengths are base-128 numbers, low seven bits first, with the high bit set on every
            // byte but the last; for example, bytes 0xAC 0x02 give 0x2C + (2 << 7) = 300.
            length |= size_t(byte & 0x7F) << shift;
            if (byte < 0x80)
                break;
        }
        if (cell == column)
            return QByteArrayView(p, static_cast<qsizetype>(length));
        p += length;
    }
}

// Rebuilds the whole row with one cell replaced and writes it at the block's end, leaving the old
// copy as dead bytes; the other cells are views into that old copy, which SetRow rebases if the
// block moves.
void Utf8Rows::Set(size_t row, int column, QByteArrayView utf8) {
    QVarLengthArray<QByteArrayView, 16> cells(columns_);
    for (int cell = 0; cell < columns_; ++cell)
        cells[cell] = cell == column ? utf8 : At(row, cell);
    SetRow(row, cells.constData());
}

// The first pass sizes the row: each cell's bytes plus a length prefix of one byte per seven bits,
// at least one. For example, cells of 5 and 200 bytes need 1+5 + 2+200 = 208 bytes.
void Utf8Rows::SetRow(size_t row, const QByteArrayView* cells, int emptyColumn) {
    const auto lengthOf = [&](int cell) {
        // `emptyColumn` is counted as zero bytes, and cells[emptyColumn] is never read.
        return cell == emptyColumn ? size_t(0) : static_cast<size_t>(cells[cell].size());
    };
    size_t size = 0;
    for (int cell = 0; cell < columns_; ++cell) {
        const size_t length = lengthOf(cell);
        size += length;
        for (size_t rest = length;; rest >>= 7) {
            ++size;
            if (rest < 0x80)
                break;
        }
    }
    const size_t offset = bytes_.Size();
    // Rejecting `offset + size` equal to kEmptyRow keeps every stored offset distinct from the
    // empty marker.
    if (offset + size >= kEmptyRow)
        throw std::bad_alloc(); // offsets are 32 bits: 4 GiB of text in one grid
    // A cell may be the row's old text in this block, which moves as it grows.
    const auto oldStart = reinterpret_cast<quintptr>(bytes_.Data());
    bytes_.Resize(offset + size);
    char* out = bytes_.Data() + offset;
    for (int cell = 0; cell < columns_; ++cell) {
        const char* from = cells[cell].data();
        const quintptr source = reinterpret_cast<quintptr>(from);
        // A source inside the block's used bytes is read from the same offset in the block's
        // possibly new address; sources outside it are read where they are.
        if (source >= oldStart && source < oldStart + offset)
            from = bytes_.Data() + (source - oldStart);
        const size_t length = lengthOf(cell);
        for (size_t rest = length;; rest >>= 7) {
            *out++ = static_cast<char>(rest < 0x80 ? rest : (rest & 0x7F) | 0x80);
            if (rest < 0x80)
                break;
        }
        // Empty cells are skipped, so their data pointer is never passed to memcpy.
        if (length > 0)
            std::memcpy(out, from, length);
        out += length;
    }
    // The offset is stored only after the bytes are complete; the row's previous offset is simply
    // replaced.
    rows_.Data()[row] = static_cast<quint32>(offset);
}

ResultGridModel::ResultGridModel(QObject* parent) : QAbstractTableModel(parent) {}

// Growing only stores rows and defers telling the view. Shrinking below what the view has counted
// must tell it at once, because rowCount reports announcedRows_.
void ResultGridModel::SetStoredRows(int count) {
    count = qMax(0, count);
    if (count < announcedRows_) {
        // Pending inserts are announced first, so the removal range covers every row the view has
        // counted.
        Announce();
        if (count == 0) {
            beginResetModel();
            cells_.Resize(0);
            storedRows_ = 0;
            announcedRows_ = 0;
            endResetModel();
        } else {
            beginRemoveRows(QModelIndex(), count, announcedRows_ - 1);
            cells_.Resize(static_cast<size_t>(count));
            storedRows_ = count;
            announcedRows_ = count;
            endRemoveRows();
        }
        // Announce has already emitted the dirty range, and the rows it named may be gone.
        dirtyTop_ = dirtyBottom_ = -1;
        return;
    }
    // Covers growing, and also shrinking among rows the view was never told of, which are dropped
    // without any notice to the view.
    cells_.Resize(static_cast<size_t>(count));
    storedRows_ = count;
    if (storedRows_ != announcedRows_)
        ScheduleAnnouncement();
}

// Every stored row is re-encoded into a fresh block for the new column count. The old block goes
// with the local after Swap, and the view is reset because the columns change wholesale.
void ResultGridModel::SetColumnCount(int count) {
    beginResetModel();
    Utf8Rows cells;
    cells.SetColumns(count);
    cells.Resize(static_cast<size_t>(storedRows_));
    QVarLengthArray<QByteArrayView, 16> row(count);
    for (int r = 0; r < storedRows_; ++r) {
        for (int column = 0; column < count; ++column)
            row[column] = Stored(r, column);
        cells.SetRow(static_cast<size_t>(r), row.constData());
    }
    cells_.Swap(cells);
    // Pads the headers when the column count grows; mid then trims them when it shrinks.
    while (headers_.size() < count)
        headers_.append(QString());
    headers_ = headers_.mid(0, count);
    endResetModel();
}

bool ResultGridModel::IsCell(int row, int column) const {
    // Checks stored rows, not announced ones; data() adds the announced-row check.
    return row >= 0 && row < storedRows_ && column >= 0 && column < ColumnCount();
}

QByteArrayView ResultGridModel::Stored(int row, int column) const {
    // The number column has no bytes of its own.
    if (!IsCell(row, column) || column == numberColumn_)
        return QByteArrayView();
    return cells_.At(static_cast<size_t>(row), column);
}

// Number-column text is made on demand into the shared number_ buffer, and only for rows that have
// been written.
QByteArrayView ResultGridModel::Utf8(int row, int column) const {
    if (column != numberColumn_ || !IsCell(row, column))
        return Stored(row, column);
    if (!cells_.Written(static_cast<size_t>(row)))
        return QByteArrayView();
    return NumberText(row, number_);
}

QByteArrayView ResultGridModel::NumberText(int row, char (&buffer)[16]) {
    // Writes row + 1 in decimal with no terminator; for example, row 41 gives the two-byte view
    // "42".
    return QByteArrayView(buffer, std::to_chars(buffer, buffer + sizeof buffer, row + 1).ptr);
}

QString ResultGridModel::Text(int row, int column) const {
    return QString::fromUtf8(Utf8(row, column));
}

void ResultGridModel::SetText(int row, int column, const QString& text) {
    SetUtf8(row, column, text.toUtf8());
}

void ResultGridModel::SetUtf8(int row, int column, QByteArrayView utf8) {
    if (!IsCell(row, column))
        return;
    // A number-column cell is stored empty whatever text is given, but the write still marks the
    // row as written, so its number appears.
    cells_.Set(static_cast<size_t>(row), column, column == numberColumn_ ? QByteArrayView() : utf8);
    // Rows not yet announced need no dataChanged: the pending insert shows their current text.
    if (row < announcedRows_) {
        // The dirty range only widens; for example, writes to rows 7 and then 3 leave 3..7.
        dirtyTop_ = dirtyTop_ < 0 ? row : qMin(dirtyTop_, row);
        dirtyBottom_ = qMax(dirtyBottom_, row);
        ScheduleAnnouncement();
    }
}

void ResultGridModel::AppendRow(const QByteArrayView* utf8) {
    // The new row is written in one copy, with the number column left unread; the view learns of
    // it at the next Announce.
    cells_.Resize(static_cast<size_t>(storedRows_) + 1);
    cells_.SetRow(static_cast<size_t>(storedRows_), utf8, numberColumn_);
    ++storedRows_;
    ScheduleAnnouncement();
}

void ResultGridModel::SetHeader(int column, const QString& text) {
    if (column < 0 || column >= ColumnCount())
        return;
    headers_[column] = text;
    // Header changes reach the view at once rather than with the batch.
    emit headerDataChanged(Qt::Horizontal, column, column);
}

int ResultGridModel::rowCount(const QModelIndex& parent) const {
    // The view never sees rows that are stored but not yet announced.
    return parent.isValid() ? 0 : announcedRows_;
}

int ResultGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount();
}

QVariant ResultGridModel::data(const QModelIndex& index, int role) const {
    // Only rows the view has been told about exist for it.
    if (index.model() != this || index.row() >= announcedRows_ ||
        !IsCell(index.row(), index.column()))
        return QVariant();
    if (role == Qt::DisplayRole)
        return Text(index.row(), index.column());
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    return QVariant();
}

QVariant ResultGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal)
        return QVariant();
    if (role == Qt::DisplayRole)
        return headers_.value(section);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignCenter);
    return QVariant();
}

void ResultGridModel::Announce() {
    // The flag is cleared first, so changes made while the view reacts schedule a new
    // announcement.
    announcementPending_ = false;
    if (storedRows_ > announcedRows_) {
        // One insert covers the whole unannounced tail; for example, with 100 rows announced and
        // 350 stored, it inserts rows 100..349.
        beginInsertRows(QModelIndex(), announcedRows_, storedRows_ - 1);
        announcedRows_ = storedRows_;
        endInsertRows();
    }
    if (dirtyTop_ >= 0) {
        // Rows at or past announcedRows_ are left out; the change spans every column of the dirty
        // rows.
        const int bottom = qMin(dirtyBottom_, announcedRows_ - 1);
        if (bottom >= dirtyTop_)
            emit dataChanged(index(dirtyTop_, 0), index(bottom, ColumnCount() - 1));
        dirtyTop_ = dirtyBottom_ = -1;
    }
}

void ResultGridModel::ScheduleAnnouncement() {
    if (announcementPending_)
        return;
    announcementPending_ = true;
    // A zero-delay single shot runs Announce on the next event-loop pass. The pending flag keeps
    // it to one queued call however many rows arrive before then.
    QTimer::singleShot(0, this, &ResultGridModel::Announce);
}

AdvanceTable::AdvanceTable(const QFont& font)
    : font_(font), metrics_(font), others_(0x10000, -1.0f) {
    for (int c = 0; c < 128; ++c)
        ascii_[c] = static_cast<float>(metrics_.horizontalAdvance(QLatin1Char(char(c))));
}

// Sums per-character advances by decoding the UTF-8 by hand, so no QString is built for each text.
float AdvanceTable::Of(QByteArrayView utf8) {
    float width = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* const end = p + utf8.size();
    while (p < end) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            width += ascii_[lead];
            ++p;
            continue;
        }
        // A whole three-byte character, most of a Chinese text, the short way; the advance
        // measured before is taken without a call.
        if ((lead & 0xF0) == 0xE0 && end - p >= 3 && (p[1] & 0xC0) == 0x80 &&
            (p[2] & 0xC0) == 0x80) {
            // For example, bytes E4 B8 AD give (4 << 12) | (0x38 << 6) | 0x2D = 0x4E2D; a
            // three-byte result is always below 0x10000, so it indexes others_ in range.
            const char32_t codePoint =
                char32_t(lead & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | char32_t(p[2] & 0x3F);
            const float known = others_[codePoint];
            width += known >= 0 ? known : OfCodePoint(codePoint);
            p += 3;
            continue;
        }
        // The lead byte sets the length; leads 0x80–0xC1 and 0xF5–0xFF match no branch and count
        // as one replacement character.
        int length = 1;
        char32_t codePoint = kReplacementCharacter;
        if (lead >= 0xC2 && lead < 0xE0)
            length = 2, codePoint = lead & 0x1F;
        else if (lead >= 0xE0 && lead < 0xF0)
            length = 3, codePoint = lead & 0x0F;
        else if (lead >= 0xF0 && lead < 0xF5)
            length = 4, codePoint = lead & 0x07;
        // A sequence cut off by the text's end counts its lead byte alone as one replacement
        // character.
        if (length > end - p)
            length = 1, codePoint = kReplacementCharacter;
        for (int i = 1; i < length; ++i) {
            // A byte that is not a continuation byte ends the sequence: only the lead is consumed,
            // and the next byte is decoded afresh.
            if ((p[i] & 0xC0) != 0x80) {
                length = 1, codePoint = kReplacementCharacter;
                break;
            }
            codePoint = (codePoint << 6) | (p[i] & 0x3F);
        }
        width += OfCodePoint(codePoint);
        p += length;
    }
    return width;
}

float AdvanceTable::OfCodePoint(char32_t codePoint) {
    if (codePoint >= 0x10000) // rare enough to measure each time
        return static_cast<float>(metrics_.horizontalAdvance(QString::fromUcs4(&codePoint, 1)));
    // A reference into the table, so a first measurement is kept for later calls.
    float& advance = others_[codePoint];
    if (advance < 0)
        advance = static_cast<float>(metrics_.horizontalAdvance(QChar(codePoint)));
    return advance;
}

// Fresh notes are only right for a grid with no rows, as every column starts with nothing noted.
void WidestTexts::Reset(int columns) {
    columns_.assign(static_cast<size_t>(columns), Column());
    fresh_ = true;
}

// Keeps the widest estimate with the first row to reach it, since a tie does not replace it, plus
// rows that came near it.
void WidestTexts::Note(int column, int row, float estimate) {
    Column& noted = columns_[static_cast<size_t>(column)];
    if (noted.widestRow < 0 || estimate > noted.widest) {
        noted.widest = estimate;
        noted.widestRow = row;
    }
    // Rows under the floor at the time they are noted are never kept. A later, wider row raises
    // the floor and leaves older entries under it until the next prune.
    if (noted.tooMany || estimate < noted.widest - kSlack)
        return;
    noted.near.emplace_back(row, estimate);
    // Pruning runs only when the list reaches kMostNear (1024) entries, so its cost is spread over
    // many notes.
    if (noted.near.size() < kMostNear)
        return;
    const float floor = noted.widest - kSlack;
    noted.near.erase(std::remove_if(noted.near.begin(), noted.near.end(),
                                    [floor](const auto& near) { return near.second < floor; }),
                     noted.near.end());
    // If 512 or more survive a prune, the list is dropped. WidestNoted then answers only when the
    // widest text measures at least its estimate.
    if (noted.near.size() >= kMostNear / 2) { // many texts alike: the notes would grow with rows
        noted.tooMany = true;
        noted.near = {};
    }
}

ResultGrid::ResultGrid(QWidget* parent) : QTableView(parent), model_(new ResultGridModel(this)) {
    ResultGridAccessibility::Install();
    setModel(model_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection); // several rows to copy
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setWordWrap(false);
    setTabKeyNavigation(false); // Tab moves on to the next control
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    // Row height is the font height plus six pixels; RowsInView divides by it.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    // Notes start fresh for a grid with no rows and no columns.
    widest_.Reset(0);
}

ResultGrid::~ResultGrid() = default;

int ResultGrid::Rows() const {
    // Counts the header row as row 0.
    return model_->StoredRows() + 1;
}

void ResultGrid::SetRows(int rows) {
    // `rows` includes the header, so 1 or less leaves no data rows and the notes restart fresh.
    // Growing keeps them fresh because the added rows are empty, while shrinking may remove the
    // noted widest row.
    if (rows <= 1)
        widest_.Reset(Cols());
    else if (rows < Rows()) // the widest text may go with the rows
        widest_.MakeStale();
    // SetStoredRows clamps a negative count to zero.
    model_->SetStoredRows(rows - 1);
}

void ResultGrid::SetCols(int cols) {
    model_->SetColumnCount(cols);
    // Existing rows were never noted for the new columns, so the notes stay fresh only for an
    // empty grid.
    widest_.Reset(cols);
    if (model_->StoredRows() > 0)
        widest_.MakeStale();
}

QString ResultGrid::TextMatrix(int row, int column) const {
    // Row 0 reads the header, and data row r reads model row r-1.
    return row == 0 ? model_->Header(column) : model_->Text(row - 1, column);
}

void ResultGrid::SetTextMatrix(int row, int column, const QString& text) {
    if (row == 0) {
        model_->SetHeader(column, text);
        return;
    }
    // A direct write can widen or narrow a column outside the notes.
    widest_.MakeStale();
    model_->SetText(row - 1, column, text);
}

void ResultGrid::SetTextMatrixUtf8(int row, int column, QByteArrayView utf8) {
    if (row == 0) {
        model_->SetHeader(column, QString::fromUtf8(utf8));
        return;
    }
    widest_.MakeStale();
    model_->SetUtf8(row - 1, column, utf8);
}

void ResultGrid::AppendRowUtf8(const QByteArrayView* cells) {
    model_->AppendRow(cells);
    // Once the notes are stale, appends skip estimating, and AutoSize measures every row.
    if (!widest_.Fresh())
        return;
    AdvanceTable& advances = Advances();
    const int row = model_->StoredRows() - 1;
    const int numberColumn = model_->NumberColumn();
    for (int column = 0; column < Cols(); ++column) {
        // The model stores no number text, so it is made here, letting the notes cover the digits
        // shown.
        char number[16];
        const QByteArrayView text =
            column == numberColumn ? ResultGridModel::NumberText(row, number) : cells[column];
        // `row` is the model's 0-based row, which WidestNoted reads back through the model.
        widest_.Note(column, row, advances.Of(text));
    }
}

AdvanceTable& ResultGrid::Advances() {
    // Built lazily in the current font; changeEvent drops it when the font changes.
    if (!advances_)
        advances_ = std::make_unique<AdvanceTable>(font());
    return *advances_;
}

int ResultGrid::RowsInView() const {
    const int rowHeight = verticalHeader()->defaultSectionSize();
    // Rounds up so a partly shown row counts; for example, a 100 px viewport with 22 px rows gives
    // (100+21)/22 = 5.
    return rowHeight > 0 ? (viewport()->height() + rowHeight - 1) / rowHeight : 0;
}

int ResultGrid::Row() const {
    if (model_->StoredRows() == 0)
        return 0;
    const QModelIndex current = currentIndex();
    // Rows here are 1-based, with data row 1 being model row 0.
    return current.isValid() ? current.row() + 1 : 1;
}

void ResultGrid::SetNumberCol(int column) {
    // The number column changes what a column shows, so existing notes no longer hold.
    model_->SetNumberColumn(column);
    if (model_->StoredRows() > 0)
        widest_.MakeStale();
}

void ResultGrid::SetColHidden(int column, bool hidden) {
    setColumnHidden(column, hidden);
}

void ResultGrid::AutoSize(int column) {
    const std::optional<qreal> noted = WidestNoted(column);
    const qreal widest = noted ? *noted : WidestMeasured(column);
    // The hidden state is read before the resize and set again afterwards, so fitting a hidden
    // column leaves it hidden.
    const bool hidden = isColumnHidden(column);
    // For example, a widest text of 87.3 px gives 88 + 8 = 96 px.
    setColumnWidth(column, qCeil(widest) + kCellPadding);
    if (hidden)
        setColumnHidden(column, true);
}

std::optional<qreal> ResultGrid::WidestNoted(int column) {
    if (!widest_.Fresh())
        return std::nullopt;
    const WidestTexts::Column& noted = widest_.Of(column);
    const QFontMetricsF cellMetrics(font());
    qreal widest =
        QFontMetricsF(horizontalHeader()->font()).horizontalAdvance(model_->Header(column));
    if (noted.widestRow < 0)
        return widest;
    const qreal exact = cellMetrics.horizontalAdvance(model_->Text(noted.widestRow, column));
    widest = qMax(widest, exact);
    // For example, if the noted estimate is 120 and the text measures 121, every other text
    // measures at most its estimate, which is at most 120.
    if (exact >= noted.widest) // no text is wider than its estimate
        return widest;
    // Rows more than kSlack under the widest estimate were never kept, so once the widest text
    // loses that much in measuring, one of them could beat it.
    if (noted.tooMany || exact < noted.widest - WidestTexts::kSlack)
        return std::nullopt; // a text the notes let go may be wider
    // Only kept rows whose estimate beats the best so far are measured exactly, and each
    // measurement can raise that bar.
    for (const auto& [row, estimate] : noted.near)
        if (estimate > widest)
            widest = qMax(widest, cellMetrics.horizontalAdvance(model_->Text(row, column)));
    return widest;
}

// Estimates every row, measures the widest estimate exactly, then measures only the rows whose
// estimate beats the running widest; this keeps one float per row.
qreal ResultGrid::WidestMeasured(int column) {
    AdvanceTable& advances = Advances();
    const QFontMetricsF cellMetrics(font());
    const int rows = model_->StoredRows();
    std::vector<float> estimates(rows);
    int widestRow = -1;
    for (int row = 0; row < rows; ++row) {
        // Utf8's number text sits in a shared buffer, but it is consumed here before the next
        // call.
        estimates[row] = advances.Of(model_->Utf8(row, column));
        if (widestRow < 0 || estimates[row] > estimates[widestRow])
            widestRow = row;
    }
    // Only texts whose estimate is wider than the widest measured so far can be wider still.
    qreal widest =
        QFontMetricsF(horizontalHeader()->font()).horizontalAdvance(model_->Header(column));
    if (widestRow >= 0)
        widest = qMax(widest, cellMetrics.horizontalAdvance(model_->Text(widestRow, column)));
    for (int row = 0; row < rows; ++row) {
        if (estimates[row] > widest)
            widest = qMax(widest, cellMetrics.horizontalAdvance(model_->Text(row, column)));
    }
    return widest;
}

void ResultGrid::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        // Estimates in the old font say nothing of the new one.
        advances_.reset();
        widest_.MakeStale();
        // An empty grid has nothing noted, so its notes can start fresh in the new font.
        if (model_->StoredRows() == 0)
            widest_.Reset(Cols());
    }
    QTableView::changeEvent(event);
}

void ResultGrid::doItemsLayout() {
    // Layout is skipped only when the sole change since the last layout is rows added below the
    // view.
    if (rowsAddedBelowView_ && !otherLayoutChange_) {
        // Nothing shown has changed: the scroll bar alone learns of the new rows, a few times a
        // second rather than at each of a fill's yields, as painting it costs a row's reading
        // several thousand times.
        rowsAddedBelowView_ = false;
        // The timer is started only when idle, so repeated fill yields do not keep pushing the
        // update back; the scroll bar updates at most once every 100 ms.
        if (!scrollBarTimer_.isActive())
            scrollBarTimer_.start(kScrollBarIntervalMs, this);
        return;
    }
    // A full layout clears both flags and cancels any pending scroll-bar update.
    rowsAddedBelowView_ = otherLayoutChange_ = false;
    scrollBarTimer_.stop();
    QTableView::doItemsLayout();
}

void ResultGrid::timerEvent(QTimerEvent* event) {
    if (event->timerId() != scrollBarTimer_.timerId()) {
        QTableView::timerEvent(event);
        return;
    }
    scrollBarTimer_.stop();
    // Updates the scroll bars for the new row count without laying out the items again.
    updateGeometries();
}

void ResultGrid::reset() {
    // A model reset always needs a full layout.
    otherLayoutChange_ = true;
    QTableView::reset();
}

// QTableView numbers the cell of its focus and selection events as Qt's own table numbers its
// children; the grid's table numbers them otherwise, so the grid sends the events itself.
void ResultGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    // Calls QAbstractItemView's handler directly, skipping QTableView's override.
    QAbstractItemView::currentChanged(current, previous);
    ResultGridAccessibility::CurrentChanged(*this, current);
}

void ResultGrid::selectionChanged(const QItemSelection& selected,
                                  const QItemSelection& deselected) {
    QAbstractItemView::selectionChanged(selected, deselected);
    ResultGridAccessibility::SelectionChanged(*this, selected, deselected);
}

void ResultGrid::rowsInserted(const QModelIndex& parent, int start, int end) {
    // The view has not counted the new rows yet: the last row it shows is that of before.
    const int lastShown = verticalHeader()->logicalIndexAt(viewport()->height() - 1);
    // For example, with rows 0..24 shown, inserting rows 25..349 updates only the scroll bar.
    if (lastShown >= 0 && start > lastShown)
        rowsAddedBelowView_ = true;
    else
        otherLayoutChange_ = true;
    QTableView::rowsInserted(parent, start, end);
}

void ResultGrid::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    // Any removal forces a full layout.
    otherLayoutChange_ = true;
    QTableView::rowsAboutToBeRemoved(parent, start, end);
}

QList<int> ResultGrid::ShownColumns() const {
    QList<int> columns;
    for (int column = 0; column < Cols(); ++column)
        if (!isColumnHidden(column) && !model_->Header(column).isEmpty())
            columns.append(column);
    return columns;
}

QString ResultGrid::SelectedRowsText() const {
    QList<int> rows;
    // With whole-row selection, each selected row appears once, as a 0-based model row.
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.append(index.row());
    if (rows.isEmpty())
        return QString();
    // Sorting makes the text follow the grid's order, not the order the rows were selected in.
    std::sort(rows.begin(), rows.end());
    const QList<int> columns = ShownColumns();
    // A tab or a line break inside a cell would split it in the spreadsheet.
    const auto cell = [](QString text) {
        text.replace(QLatin1Char('\t'), QLatin1Char(' '));
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        // A carriage return is removed rather than replaced, so "\r\n" becomes one space.
        return text.remove(QLatin1Char('\r'));
    };
    QStringList lines;
    QStringList fields;
    for (const int column : columns)
        fields.append(cell(model_->Header(column)));
    lines.append(fields.join(QLatin1Char('\t')));
    for (const int row : rows) {
        fields.clear();
        for (const int column : columns)
            fields.append(cell(model_->Text(row, column)));
        lines.append(fields.join(QLatin1Char('\t')));
    }
    // Every line ends with a newline, the last included, and the header line always comes first.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void ResultGrid::CopySelectedRows() const {
    const QString text = SelectedRowsText();
    // Empty text means nothing is selected, and the clipboard is left as it is.
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

void ResultGrid::keyPressEvent(QKeyEvent* event) {
    // Instead of the view's own copy, which takes the current cell alone.
    if (event->matches(QKeySequence::Copy)) {
        CopySelectedRows();
        return;
    }
    // Without a current index, Enter falls through to the view's own handling.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        currentIndex().isValid()) {
        emit DblClick();
        return;
    }
    // Shift+F10 asks for the menu as the menu key does, at the current row.
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        const QRect cell = currentIndex().isValid() ? visualRect(currentIndex()) : QRect();
        // The menu goes at the current cell's center when that is visible, otherwise at the
        // viewport's center, in viewport coordinates.
        const QPoint position = cell.isValid() && viewport()->rect().contains(cell.center())
                                    ? cell.center()
                                    : viewport()->rect().center();
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, position,
                               viewport()->mapToGlobal(position), event->modifiers());
        // sendEvent delivers the event to the viewport synchronously, before the key handler
        // returns.
        QCoreApplication::sendEvent(viewport(), &menu);
        return;
    }
    QTableView::keyPressEvent(event);
}

void ResultGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    // DblClick is emitted after the view's own handling, for any double-click on the grid.
    QTableView::mouseDoubleClickEvent(event);
    emit DblClick();
}
