/*
 * Builds the db error types. Each constructor picks a kind and a message for the base Error, which
 * keeps the kind, the engine code and the message, and gives the message to std::runtime_error as
 * its what() text. Subclasses add fields of their own.
 */
#include "data/DbError.h"

namespace db {

Error::Error(ErrorKind kind, const QString& message, const QString& engineCode)
    : std::runtime_error(message.toStdString()), kind_(kind), engineCode_(engineCode),
      message_(message) {}

// Gives the message alone when there is no engine code; otherwise, for example, "locked" with code
// "5" gives "locked (5)".
QString Error::details() const {
    return engineCode_.isEmpty() ? message_ : QStringLiteral("%1 (%2)").arg(message_, engineCode_);
}

LockHeldError::LockHeldError(const QString& message, const QString& engineCode,
                             const QString& holder)
    : Error(ErrorKind::Busy, message, engineCode), holder_(holder) {}

// The message names the column and the refused text; outOfRange is only kept, not worded.
ConversionError::ConversionError(const QString& column, const QString& text, bool outOfRange)
    : Error(
          ErrorKind::ValueRefused,
          QStringLiteral("column %1 takes a whole number of at most 64 bits or nothing, not \"%2\"")
              .arg(column, text)),
      column_(column), outOfRange_(outOfRange) {}

TotalOverflowError::TotalOverflowError(const QString& column, const QString& engineCode)
    : Error(ErrorKind::ValueRefused,
            QStringLiteral("the sum of column %1 does not fit a 64-bit whole number").arg(column),
            engineCode),
      column_(column) {}

RowChangedError::RowChangedError(bool deleted)
    : Error(ErrorKind::RowChanged,
            deleted ? QStringLiteral("the row was deleted elsewhere after it was read")
                    : QStringLiteral("the row was changed elsewhere after it was read")),
      deleted_(deleted) {}

// Unlike the other subclasses, the caller chooses the kind here.
ServerLostError::ServerLostError(const QString& message, const QString& engineCode,
                                 bool duringCommit, ErrorKind kind)
    : Error(kind, message, engineCode), duringCommit_(duringCommit) {}

} // namespace db
