/*
 * Splits a script into batches at lines that hold only GO (any case, blanks around it ignored) and
 * sends each batch unchanged to the server on a newly allocated statement. Every result of a batch
 * is walked with SQLMoreResults, so an error from a later statement is not lost. Anything but
 * SQL_NO_DATA at the end raises and stops the remaining batches.
 */
#include "platform/UniScript.h"

#include "platform/Odbc_p.h"
#include "platform/UniConnection.h"

#include <QRegularExpression>

namespace quorvane {

QStringList TUniScript::SplitBatches(const QString &script) {
  static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
  QStringList batches;
  QStringList lines;
  // Whitespace-only batches are dropped, so "select 1\nGO\nGO" gives one batch and a trailing GO
  // adds nothing.
  auto flush = [&] {
    const QString batch = lines.join(QLatin1Char('\n'));
    if (!batch.trimmed().isEmpty())
      batches << batch;
    lines.clear();
  };
  for (const QString &line : script.split(lineBreak)) {
    if (line.trimmed().compare(QLatin1String("GO"), Qt::CaseInsensitive) == 0)
      flush();
    else
      lines << line;
  }
  flush();
  return batches;
}

void TUniScript::Execute() {
  if (!connection_.Connected())
    throw EInvalidOperation(QStringLiteral("Connection is not open"));
  for (const QString &batch : SplitBatches(SQL)) {
    // Batches go to the server as written: no parameter markers in scripts.
    const odbc::THandle handle =
        odbc::Allocate(SQL_HANDLE_STMT, SQL_HANDLE_DBC, connection_.Handle(), "Allocating a statement");
    SQLHSTMT stmt = static_cast<SQLHSTMT>(handle.Get());
    SQLRETURN r = SQLExecDirectW(stmt, odbc::MutableW(batch), SQL_NTS);
    // Errors of later statements of a batch come with its later results.
    while (r != SQL_NO_DATA && SQL_SUCCEEDED(r))
      r = SQLMoreResults(stmt);
    // SQL_NO_DATA is the only normal end; the loop exits on the first failing return, which lands
    // here.
    if (r != SQL_NO_DATA)
      throw odbc::ErrorOf(SQL_HANDLE_STMT, stmt, QStringLiteral("Script failed"));
  }
}

} // namespace quorvane
