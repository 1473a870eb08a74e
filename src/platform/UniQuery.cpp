/*
 * Runs SQL over ODBC for a TUniConnection. SetSQL parses the text, keeps parameters of the same
 * name, and notes whether it is a one-tuple insert. Callers then set values per row through
 * ParamByName and SetArraySize, optionally Prepare, and call Execute. Execute packs every
 * parameter column-wise into Binding buffers and either sends an array as repeated multi-row
 * inserts or binds once and runs the whole array in one call. It then describes any result columns
 * and reads one row at a time into row_, which Next and FieldByName serve. The statement handle
 * changes only under statementGuard_, which Cancel also takes.
 */
#include "platform/UniQuery.h"

#include "platform/Odbc_p.h"
#include "platform/UniConnection.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstring>

namespace quorvane {

using odbc::Check;

namespace {

// Casts the untyped handle kept by odbc::THandle to the statement type the ODBC calls take.
SQLHSTMT Stmt(void *handle) { return static_cast<SQLHSTMT>(handle); }

// Longest text, in characters, declared with a sized type; a longer one is declared as
// SQL_WLONGVARCHAR.
constexpr qsizetype LargestSizedChars = 4000;
// Written into every status slot before an execution; a slot that still holds it afterwards was
// not reported on by the driver.
constexpr uint16_t NotReported = 0xFFFF;
// The binary counterpart of LargestSizedChars, in bytes.
constexpr qsizetype LargestSizedBytes = 8000;

// The declared size of a text or binary parameter: the largest sized one
// whatever the value's length, so that the statement the server sees (and
// plans) is the same for every row; longer values go as large objects.
SQLULEN StableSize(qsizetype longest, qsizetype largestSized) {
  // A 50-character text declares 4000; a 6000-character one declares 6000.
  return static_cast<SQLULEN>(longest > largestSized ? longest : largestSized);
}

// The rows an execution affected; its error, with the statement closed, when
// it failed (SQL_NO_DATA is an update or delete that matched nothing).
int64_t AffectedRowsOrRaise(SQLHSTMT stmt, SQLRETURN r) {
  // The error is read before SQLFreeStmt, because a later call on the handle clears its
  // diagnostics.
  if (r != SQL_NO_DATA && !SQL_SUCCEEDED(r)) {
    EOdbcError error = odbc::ErrorOf(SQL_HANDLE_STMT, stmt, QStringLiteral("Execute failed"));
    SQLFreeStmt(stmt, SQL_CLOSE);
    throw error;
  }
  // The count stays -1 when the driver reports none.
  SQLLEN count = -1;
  SQLRowCount(stmt, &count);
  return count;
}

// Whether the text is one parenthesised group: its first "(" closes at its
// last character (quoted text skipped), and it holds no sub-query.
bool IsOneGroup(const QString &text) {
  // Any "select" in the text, quoted or part of a longer word, turns it down, and the multi-row
  // path is skipped.
  if (!text.startsWith(QLatin1Char('(')) || !text.endsWith(QLatin1Char(')')) ||
      text.contains(QLatin1String("select"), Qt::CaseInsensitive))
    return false;
  int depth = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    // A quote skips to the next quote of the same kind, so parentheses inside literals do not
    // count; an unclosed quote turns the text down.
    if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
      const qsizetype close = text.indexOf(c, i + 1);
      if (close < 0)
        return false;
      i = close;
    } else if (c == QLatin1Char('(')) {
      ++depth;
    } else if (c == QLatin1Char(')') && --depth == 0 && i != text.size() - 1) {
      return false;
    }
  }
  // "(1,(2))" goes to depths 1, 2, 1 and 0, reaching zero only at its last character, so it is one
  // group.
  return depth == 0;
}

// Splits an insert into its text through "values" and its one tuple, so the tuple can be repeated:
// "insert into t (a,b) values (?,?)" gives "insert into t (a,b) values " and "(?,?)". On false,
// head and tuple are left as they were.
bool SplitSimpleInsert(const QString &text, QString *head, QString *tuple) {
  // insert into name [(columns)] values (values), one tuple of expressions
  // (casts and function calls, no sub-queries); anything else keeps the
  // usual path.
  static const QRegularExpression simpleInsert(
      QStringLiteral("^\\s*(insert\\s+into\\s+[^;]*?\\s*values\\s*)(\\(.*\\))\\s*;?\\s*$"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
  // The lazy head stops at the first "values" that leaves a trailing group; IsOneGroup then
  // rejects "(1),(2)" and sub-queries.
  const QRegularExpressionMatch match = simpleInsert.match(text);
  if (!match.hasMatch() || !IsOneGroup(match.captured(2)))
    return false;
  *head = match.captured(1);
  *tuple = match.captured(2);
  return true;
}

// How the kinds of a fixed size are bound.
struct FixedBinding {
  TParamKind kind;
  SQLSMALLINT cType, sqlType;
  // Bytes per slot in the column-wise buffer.
  SQLLEN element;
  // The declared precision: 10 digits for a 32-bit integer, 19 for a 64-bit one.
  SQLULEN columnSize;
};
constexpr FixedBinding FixedKinds[] = {
    {TParamKind::Integer, SQL_C_SLONG, SQL_INTEGER, 4, 10},
    {TParamKind::Largeint, SQL_C_SBIGINT, SQL_BIGINT, 8, 19},
    {TParamKind::Float, SQL_C_DOUBLE, SQL_DOUBLE, 8, 15},
    {TParamKind::Boolean, SQL_C_BIT, SQL_BIT, 1, 1},
};

// Fraction digits of a date-time text ("2024-01-02 03:04:05.123" has 3).
int FractionDigits(const QString &text) {
  // Counts every character after the last dot, so text without a dot gives 0.
  const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? 0 : static_cast<int>(text.size() - dot - 1);
}

} // namespace

// The buffers of one bound parameter: column-wise, one element per row.
struct TUniQuery::Binding {
  // Holds rows × element bytes; the slot for row r starts at r × element.
  std::vector<char> data;
  // One per row: the value's length in bytes, or SQL_NULL_DATA.
  std::vector<SQLLEN> indicators;
  SQLSMALLINT cType = SQL_C_WCHAR;
  SQLSMALLINT sqlType = SQL_WVARCHAR;
  SQLULEN columnSize = 1;
  SQLSMALLINT digits = 0;
  // Also passed to the driver as the buffer length of each slot.
  SQLLEN element = 0;
};

void TUniParam::SetValue(const QVariant &value, int row) {
  // Rows between the old size and this one are left as empty QVariants.
  if (row >= static_cast<int>(Values.size()))
    Values.resize(row + 1);
  Values[row] = value;
}
void TUniParam::SetValue(QVariant &&value, int row) {
  if (row >= static_cast<int>(Values.size()))
    Values.resize(row + 1);
  Values[row] = std::move(value);
}
void TUniParam::AsInteger(int32_t v, int row) {
  // Each As* call sets the kind of the whole parameter, so the last one decides how every row is
  // bound.
  DataType = TParamKind::Integer;
  SetValue(v, row);
}
void TUniParam::AsLargeInt(int64_t v, int row) {
  DataType = TParamKind::Largeint;
  SetValue(static_cast<qlonglong>(v), row);
}
void TUniParam::AsFloat(double v, int row) {
  DataType = TParamKind::Float;
  SetValue(v, row);
}
void TUniParam::AsBoolean(bool v, int row) {
  DataType = TParamKind::Boolean;
  SetValue(v, row);
}
void TUniParam::AsDateTime(const QString &text, int row) {
  DataType = TParamKind::DateTime;
  SetValue(text, row);
}
void TUniParam::AsWideString(const QString &text, int row) {
  DataType = TParamKind::WideString;
  SetValue(text, row);
}
void TUniParam::AsBytes(const QByteArray &bytes, int row) {
  DataType = TParamKind::Bytes;
  SetValue(bytes, row);
}

// Registers itself so that the connection can detach it if the connection is destroyed first.
TUniQuery::TUniQuery(TUniConnection &connection) : connection_(&connection) { connection_->Attach(this); }

TUniQuery::~TUniQuery() {
  ReleaseStatement();
  // connection_ is null once the connection has been destroyed.
  if (connection_)
    connection_->Detach(this);
}

void TUniQuery::ReleaseStatement() {
  {
    const std::lock_guard<std::mutex> hold(statementGuard_);
    // Resetting under the guard keeps Cancel from calling SQLCancel on a handle being freed.
    stmt_.Reset();
  }
  // The next Execute binds afresh on a new handle, and the cached multi-row statements, prepared
  // for this text, go too.
  bound_ = false;
  multiStmts_.clear();
  prepared_ = false;
  fields_.clear();
  row_.clear();
  eof_ = true;
}

// Execute holds no lock, so Cancel can reach the statement while an execution is under way.
void TUniQuery::Cancel() {
  const std::lock_guard<std::mutex> hold(statementGuard_);
  if (stmt_)
    SQLCancel(Stmt(stmt_.Get()));
}

TUniConnection &TUniQuery::Connection() const {
  if (connection_ == nullptr)
    throw EInvalidOperation(QStringLiteral("Connection is not open"));
  return *connection_;
}

void *TUniQuery::Statement() {
  if (stmt_)
    return stmt_.Get();
  if (connection_ == nullptr || !connection_->Connected())
    throw EInvalidOperation(QStringLiteral("Connection is not open"));
  // Allocated outside the lock and only moved in under it, so Cancel waits no longer than the
  // move.
  odbc::THandle stmt =
      odbc::Allocate(SQL_HANDLE_STMT, SQL_HANDLE_DBC, connection_->Handle(), "Allocating a statement");
  {
    const std::lock_guard<std::mutex> hold(statementGuard_);
    stmt_ = std::move(stmt);
  }
  // The timeout is set only when positive; 0 leaves the driver's own setting.
  if (connection_->CommandTimeout > 0)
    SQLSetStmtAttrW(Stmt(stmt_.Get()), SQL_ATTR_QUERY_TIMEOUT,
                    reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(connection_->CommandTimeout)), 0);
  return stmt_.Get();
}

void TUniQuery::SetSQL(const QString &sql) {
  // Whatever was prepared belongs to the old text.
  ReleaseStatement();
  sql_ = sql;
  // names gives one parameter per distinct name; markers, used in FillBuffers, gives the name at
  // each placeholder position.
  parsed_ = ParseNamedParams(sql);
  insertHead_.clear();
  insertTuple_.clear();
  // The result is not checked: on a non-matching text both parts stay empty, and
  // ExecuteAsMultiRowInserts tests insertTuple_ for that.
  SplitSimpleInsert(parsed_.text, &insertHead_, &insertTuple_);
  std::vector<TUniParam> params;
  for (const QString &name : parsed_.names) {
    TUniParam param;
    param.Name = name;
    // A parameter of the same name keeps its type and values.
    for (TUniParam &old : params_)
      if (old.Name.compare(name, Qt::CaseInsensitive) == 0)
        param = old;
    // Trims or pads the kept values to the current array size.
    param.Values.resize(arraySize_);
    params.push_back(std::move(param));
  }
  params_ = std::move(params);
  paramIndex_.clear();
  for (int i = 0; i < static_cast<int>(params_.size()); ++i)
    paramIndex_.insert(params_[i].Name.toLower(), i);
}

TUniParam &TUniQuery::ParamByName(const QString &name) {
  const auto found = paramIndex_.constFind(name.toLower());
  if (found != paramIndex_.constEnd())
    return params_[*found];
  throw EInvalidOperation(QStringLiteral("Parameter '") + name + QStringLiteral("' not found"));
}

void TUniQuery::SetArraySize(int rows) {
  // A count below 1 becomes 1; values of rows that stay are kept.
  arraySize_ = std::max(rows, 1);
  for (TUniParam &param : params_)
    param.Values.resize(arraySize_);
}

void TUniQuery::Prepare() {
  if (prepared_)
    return;
  Check(SQLPrepareW(Stmt(Statement()), odbc::MutableW(parsed_.text), SQL_NTS), SQL_HANDLE_STMT, stmt_.Get(), "Prepare");
  // From here Execute runs the statement with SQLExecute instead of SQLExecDirectW.
  prepared_ = true;
}

void TUniQuery::UnPrepare() {
  if (!prepared_)
    return;
  // A new statement handle forgets the prepared plan.
  ReleaseStatement();
}

// Builds one Binding per placeholder position, so a name used twice gets two bindings with the
// same values. A first pass measures the longest value and the most fraction digits; a second
// copies each row into its slot. Null rows keep SQL_NULL_DATA.
void TUniQuery::FillBuffers() {
  const int rows = arraySize_;
  bindings_.assign(parsed_.markers.size(), Binding{});
  for (int position = 0; position < parsed_.markers.size(); ++position) {
    const TUniParam &param = params_[paramIndex_.value(parsed_.markers[position].toLower())];
    Binding &b = bindings_[position];
    b.indicators.assign(rows, SQL_NULL_DATA);
    // Text kinds are sized by their longest value.
    qsizetype longest = 0;
    int fraction = 0;
    for (int row = 0; row < rows; ++row) {
      if (param.IsNull(row))
        continue;
      const QVariant &v = param.Values[row];
      if (param.DataType == TParamKind::Bytes)
        longest = std::max(longest, v.toByteArray().size());
      else if (param.DataType == TParamKind::WideString || param.DataType == TParamKind::DateTime ||
               param.DataType == TParamKind::Unknown) {
        longest = std::max(longest, v.toString().size());
        if (param.DataType == TParamKind::DateTime)
          fraction = std::max(fraction, FractionDigits(v.toString()));
      }
    }
    // Defaults: a kind with no case below, and DateTime, are sent as wide text.
    b.cType = SQL_C_WCHAR;
    b.sqlType = SQL_WVARCHAR;
    b.digits = 0;
    b.columnSize = 1;
    switch (param.DataType) {
    case TParamKind::Integer:
    case TParamKind::Largeint:
    case TParamKind::Float:
    case TParamKind::Boolean:
      for (const FixedBinding &fixed : FixedKinds)
        if (fixed.kind == param.DataType)
          b.cType = fixed.cType, b.sqlType = fixed.sqlType, b.element = fixed.element, b.columnSize = fixed.columnSize;
      break;
    case TParamKind::DateTime:
      // Fraction digits are capped at 7; "…05.123" declares 3 digits and a column of 23
      // characters, a text without them 19.
      b.digits = static_cast<SQLSMALLINT>(std::min(fraction, 7));
      b.sqlType = SQL_TYPE_TIMESTAMP, b.columnSize = b.digits ? 20 + b.digits : 19;
      // The date-time goes as wide text, with room for a terminator.
      b.element = (longest + 1) * 2;
      break;
    case TParamKind::Bytes:
      b.cType = SQL_C_BINARY;
      // 100-byte values with one row declare VARBINARY(8000) in an 8000-byte slot; with three rows
      // the slots are 100 bytes.
      b.sqlType = longest > LargestSizedBytes ? SQL_LONGVARBINARY : SQL_VARBINARY;
      b.columnSize = StableSize(longest, LargestSizedBytes), b.element = std::max<qsizetype>(longest, 1);
      // One row at a time: a slot of the declared size, so that the next
      // row binds the same way.
      if (rows == 1 && longest <= LargestSizedBytes)
        b.element = LargestSizedBytes;
      break;
    case TParamKind::WideString:
    case TParamKind::Unknown:
      // A 10-character longest value with one row gets an 8002-byte slot; with five rows, 22-byte
      // slots.
      b.sqlType = longest > LargestSizedChars ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
      b.columnSize = StableSize(longest, LargestSizedChars), b.element = (longest + 1) * 2;
      if (rows == 1 && longest <= LargestSizedChars)
        b.element = (LargestSizedChars + 1) * 2;
      break;
    }
    // Zero-filled, so the two spare bytes after each text stay as its terminator.
    b.data.assign(static_cast<size_t>(b.element) * rows, 0);
    for (int row = 0; row < rows; ++row) {
      if (param.IsNull(row))
        continue;
      const QVariant &v = param.Values[row];
      char *slot = b.data.data() + static_cast<size_t>(b.element) * row;
      // A fixed-size value, as the driver reads it from the slot.
      auto put = [&](auto value) {
        // Copied bytewise, since the char buffer gives the slot no type or alignment.
        std::memcpy(slot, &value, sizeof value);
        b.indicators[row] = sizeof value;
      };
      switch (param.DataType) {
      case TParamKind::Integer:
        put(static_cast<int32_t>(v.toInt()));
        break;
      case TParamKind::Largeint:
        put(static_cast<int64_t>(v.toLongLong()));
        break;
      case TParamKind::Float:
        put(v.toDouble());
        break;
      case TParamKind::Boolean:
        put(static_cast<unsigned char>(v.toBool() ? 1 : 0));
        break;
      case TParamKind::Bytes: {
        const QByteArray bytes = v.toByteArray();
        std::memcpy(slot, bytes.constData(), bytes.size());
        b.indicators[row] = bytes.size();
        break;
      }
      default: {
        const QString text = v.toString();
        // UTF-16 code units, two bytes each; the slot was sized from the longest value plus one
        // unit.
        std::memcpy(slot, text.utf16(), text.size() * 2);
        b.indicators[row] = text.size() * 2;
        break;
      }
      }
    }
  }
}

// Compares everything the driver was told at binding time; an equal layout lets new values go into
// the buffers already bound.
bool TUniQuery::SameLayout(const std::vector<Binding> &a, const std::vector<Binding> &b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].cType != b[i].cType || a[i].sqlType != b[i].sqlType || a[i].columnSize != b[i].columnSize ||
        a[i].digits != b[i].digits || a[i].element != b[i].element || a[i].data.size() != b[i].data.size() ||
        a[i].indicators.size() != b[i].indicators.size())
      return false;
  return true;
}

void TUniQuery::BindParameters() {
  SQLHSTMT stmt = Stmt(stmt_.Get());
  // Drops bindings made for the earlier layout.
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  const int rows = arraySize_;
  // Column-wise: each parameter's rows lie element bytes apart, and all rows run in one call.
  SQLSetStmtAttrW(stmt, SQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_PARAM_BIND_BY_COLUMN), 0);
  SQLSetStmtAttrW(stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(rows)), 0);
  // Drivers that do not report per row leave this mark in place.
  statusBuffer_.assign(rows, NotReported);
  processedBuffer_ = 0;
  SQLSetStmtAttrW(stmt, SQL_ATTR_PARAM_STATUS_PTR, statusBuffer_.data(), 0);
  SQLSetStmtAttrW(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processedBuffer_, 0);
  for (int position = 0; position < static_cast<int>(bindings_.size()); ++position) {
    Binding &b = bindings_[position];
    Check(SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(position + 1), SQL_PARAM_INPUT, b.cType, b.sqlType,
                           b.columnSize, b.digits, b.data.data(), b.element, b.indicators.data()),
          SQL_HANDLE_STMT, stmt, "Binding a parameter");
  }
}

// Caches up to two prepared statements by row count, usually the full piece and the shorter last
// one; a third count drops the oldest.
void *TUniQuery::MultiRowStatement(int rows) {
  for (const auto &[count, handle] : multiStmts_)
    if (count == rows)
      return handle.Get();
  if (multiStmts_.size() >= 2)
    multiStmts_.erase(multiStmts_.begin());
  odbc::THandle handle =
      odbc::Allocate(SQL_HANDLE_STMT, SQL_HANDLE_DBC, connection_->Handle(), "Allocating a statement");
  // With three rows: head followed by "(?,?),(?,?),(?,?)".
  QString text = insertHead_;
  text.reserve(insertHead_.size() + (insertTuple_.size() + 1) * rows);
  for (int row = 0; row < rows; ++row) {
    if (row > 0)
      text += QLatin1Char(',');
    text += insertTuple_;
  }
  Check(SQLPrepareW(Stmt(handle.Get()), odbc::MutableW(text), SQL_NTS), SQL_HANDLE_STMT, handle.Get(), "Prepare");
  multiStmts_.emplace_back(rows, std::move(handle));
  return multiStmts_.back().second.Get();
}

// Returns false to leave the array to the usual path. A parameter count over the limit would give
// pieces of zero rows, so it is turned away here.
bool TUniQuery::ExecuteAsMultiRowInserts() {
  const int markers = static_cast<int>(parsed_.markers.size());
  const int limit = connection_->MultiRowParameterLimit();
  if (limit <= 0 || markers == 0 || markers > limit || insertTuple_.isEmpty())
    return false;
  // A limit of 1000 with 3 markers gives 333 rows per piece: 1000 rows go as 333, 333, 333 and 1.
  const int pieceRows = std::min(arraySize_, limit / markers);
  // Each piece is one statement: all its rows went in, or none did. Rows of
  // the pieces after a failed one were not tried.
  rowStatus_.assign(arraySize_, TRowStatus::Unused);
  processed_ = 0;
  rowsAffected_ = 0;
  for (int first = 0; first < arraySize_; first += pieceRows) {
    const int rows = std::min(pieceRows, arraySize_ - first);
    SQLHSTMT stmt = Stmt(MultiRowStatement(rows));
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    for (int row = 0; row < rows; ++row)
      for (int m = 0; m < markers; ++m) {
        Binding &b = bindings_[m];
        // With 3 markers, row 2's first marker is parameter 7. Each row binds straight into the
        // shared column buffers at offset first + row, without copying.
        Check(SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(row * markers + m + 1), SQL_PARAM_INPUT, b.cType,
                               b.sqlType, b.columnSize, b.digits,
                               b.data.data() + static_cast<size_t>(b.element) * (first + row), b.element,
                               &b.indicators[first + row]),
              SQL_HANDLE_STMT, stmt, "Binding a parameter");
      }
    const SQLRETURN r = SQLExecute(stmt);
    const bool ok = r == SQL_NO_DATA || SQL_SUCCEEDED(r);
    // The whole piece shares its outcome; AffectedRowsOrRaise then throws on failure, so later
    // pieces stay Unused while processed_ already counts the failed one.
    std::fill_n(rowStatus_.begin() + first, rows, ok ? TRowStatus::Success : TRowStatus::Error);
    processed_ += rows;
    rowsAffected_ += AffectedRowsOrRaise(stmt, r);
    // Closes the cursor so the cached handle can run again.
    SQLFreeStmt(stmt, SQL_CLOSE);
  }
  return true;
}

void TUniQuery::Execute() {
  Close();
  SQLHSTMT stmt = Stmt(Statement());
  // The buffers the driver was given are set aside so FillBuffers can build new ones while the old
  // addresses stay alive for comparison.
  std::vector<Binding> bound;
  bound.swap(bindings_);
  FillBuffers();
  if (arraySize_ > 1 && ExecuteAsMultiRowInserts()) {
    // The set-aside buffers are freed on return while stmt_ may still be bound to them, so the
    // next execution must bind again.
    bound_ = false;
    return;
  }
  if (bound_ && connection_->KeepsParameterBindings() && SameLayout(bound, bindings_)) {
    // The parameters are bound as they were: only the values change, in the
    // buffers the driver already has. A driver that prepared the statement
    // (FreeTDS) runs it again instead of preparing it anew.
    for (size_t i = 0; i < bound.size(); ++i) {
      // Copying into the old buffers keeps the addresses the driver holds; the swap then makes
      // them bindings_ again.
      std::copy(bindings_[i].data.begin(), bindings_[i].data.end(), bound[i].data.begin());
      std::copy(bindings_[i].indicators.begin(), bindings_[i].indicators.end(), bound[i].indicators.begin());
    }
    bindings_.swap(bound);
    std::fill(statusBuffer_.begin(), statusBuffer_.end(), NotReported);
    processedBuffer_ = 0;
  } else {
    BindParameters();
    bound_ = true;
  }
  const SQLRETURN r = prepared_ ? SQLExecute(stmt) : SQLExecDirectW(stmt, odbc::MutableW(parsed_.text), SQL_NTS);
  processed_ = static_cast<int64_t>(processedBuffer_);
  // A driver that says nothing per row but succeeded as a whole ran every row.
  const bool reported =
      std::any_of(statusBuffer_.begin(), statusBuffer_.end(), [](uint16_t s) { return s != NotReported; });
  // On failure with nothing reported, the slots keep the mark and each row reads as NoInfo.
  if (!reported && (r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO || r == SQL_NO_DATA))
    std::fill(statusBuffer_.begin(), statusBuffer_.end(), static_cast<uint16_t>(SQL_PARAM_SUCCESS));
  rowStatus_.clear();
  for (int row = 0; row < arraySize_; ++row) {
    switch (statusBuffer_[row]) {
    case SQL_PARAM_SUCCESS:
      rowStatus_.push_back(TRowStatus::Success);
      break;
    case SQL_PARAM_SUCCESS_WITH_INFO:
      rowStatus_.push_back(TRowStatus::SuccessWithInfo);
      break;
    case SQL_PARAM_ERROR:
      rowStatus_.push_back(TRowStatus::Error);
      break;
    case SQL_PARAM_UNUSED:
      rowStatus_.push_back(TRowStatus::Unused);
      break;
    default:
      rowStatus_.push_back(TRowStatus::NoInfo);
      break;
    }
  }
  // The row statuses are filled before an error is raised.
  rowsAffected_ = AffectedRowsOrRaise(stmt, r);
  DescribeColumns();
  // Active() decides whether the first row is read now.
  if (Active())
    Fetch();
}

void TUniQuery::DescribeColumns() {
  SQLHSTMT stmt = Stmt(stmt_.Get());
  SQLSMALLINT columns = 0;
  SQLNumResultCols(stmt, &columns);
  fields_.clear();
  for (SQLUSMALLINT i = 1; i <= columns; ++i) {
    SQLWCHAR name[256];
    SQLSMALLINT nameLength = 0, sqlType = 0, scale = 0, nullable = 0;
    SQLULEN size = 0;
    Check(SQLDescribeColW(stmt, i, name, static_cast<SQLSMALLINT>(std::size(name)), &nameLength, &sqlType, &size,
                          &scale, &nullable),
          SQL_HANDLE_STMT, stmt, "Describing a column");
    // The type name's length comes back in bytes; it is halved and capped below the buffer size.
    SQLWCHAR typeName[128] = {};
    SQLSMALLINT typeNameBytes = 0;
    SQLColAttributeW(stmt, i, SQL_DESC_TYPE_NAME, typeName, sizeof typeName, &typeNameBytes, nullptr);
    TFieldDef field;
    // The name ends at its terminator: some drivers (SQLite's) count its
    // length in UTF-8 bytes, which is wrong for a name outside ASCII.
    qsizetype length = 0;
    while (length < static_cast<qsizetype>(std::size(name)) - 1 && name[length] != 0)
      ++length;
    field.Name = odbc::FromW(name, length);
    field.SqlType = sqlType;
    field.Size = static_cast<int64_t>(size);
    field.Scale = scale;
    field.Nullable = nullable != SQL_NO_NULLS;
    field.TypeName = odbc::FromW(typeName, std::min<qsizetype>(typeNameBytes / 2, std::size(typeName) - 1));
    field.DataType = FieldTypeOf(sqlType, field.Size, field.TypeName);
    SQLLEN autoIncrement = SQL_FALSE;
    // AutoIncrement is set only when the driver answers the question.
    if (SQL_SUCCEEDED(SQLColAttributeW(stmt, i, SQL_DESC_AUTO_UNIQUE_VALUE, nullptr, 0, nullptr, &autoIncrement)))
      field.AutoIncrement = autoIncrement == SQL_TRUE;
    fields_.push_back(field);
  }
  row_.assign(fields_.size(), QVariant());
  // A statement without a result set has no columns and starts at its end.
  eof_ = fields_.empty();
}

void TUniQuery::Fetch() {
  SQLHSTMT stmt = Stmt(stmt_.Get());
  const SQLRETURN r = SQLFetch(stmt);
  if (r == SQL_NO_DATA) {
    eof_ = true;
    // Past the last row, every value reads as null.
    row_.assign(fields_.size(), QVariant());
    return;
  }
  Check(r, SQL_HANDLE_STMT, stmt, "Fetch");
  eof_ = false;
  // Every column is read at once, in ascending order, which SQLGetData requires of many drivers.
  for (int i = 0; i < FieldCount(); ++i)
    row_[i] = ReadColumn(i);
}

QVariant TUniQuery::ReadColumn(int index) {
  SQLHSTMT stmt = Stmt(stmt_.Get());
  const SQLUSMALLINT column = static_cast<SQLUSMALLINT>(index + 1);
  SQLLEN indicator = 0;
  switch (fields_[index].DataType) {
  case TFieldType::ftByte:
  case TFieldType::ftShortint:
  case TFieldType::ftSmallint:
  case TFieldType::ftInteger:
  case TFieldType::ftWord:
  case TFieldType::ftLongWord:
  case TFieldType::ftAutoInc:
  // Every integer kind is read as a 64-bit value.
  case TFieldType::ftLargeint: {
    SQLBIGINT v = 0;
    Check(SQLGetData(stmt, column, SQL_C_SBIGINT, &v, sizeof v, &indicator), SQL_HANDLE_STMT, stmt, "Reading a value");
    return indicator == SQL_NULL_DATA ? QVariant() : QVariant(static_cast<qlonglong>(v));
  }
  case TFieldType::ftFloat:
  case TFieldType::ftSingle: {
    double v = 0;
    Check(SQLGetData(stmt, column, SQL_C_DOUBLE, &v, sizeof v, &indicator), SQL_HANDLE_STMT, stmt, "Reading a value");
    return indicator == SQL_NULL_DATA ? QVariant() : QVariant(v);
  }
  case TFieldType::ftBoolean: {
    unsigned char v = 0;
    Check(SQLGetData(stmt, column, SQL_C_BIT, &v, sizeof v, &indicator), SQL_HANDLE_STMT, stmt, "Reading a value");
    return indicator == SQL_NULL_DATA ? QVariant() : QVariant(v != 0);
  }
  default:
    break;
  }
  // Text and binary values arrive in pieces until the driver has given all.
  const bool binary = fields_[index].DataType == TFieldType::ftBytes ||
                      fields_[index].DataType == TFieldType::ftVarBytes ||
                      fields_[index].DataType == TFieldType::ftBlob;
  const SQLSMALLINT cType = binary ? SQL_C_BINARY : SQL_C_WCHAR;
  // The driver keeps two bytes of each text piece for a terminator, so a full piece holds 8190
  // bytes.
  const qsizetype terminator = binary ? 0 : 2;
  QByteArray data;
  char piece[8192];
  for (;;) {
    const SQLRETURN r = SQLGetData(stmt, column, cType, piece, sizeof piece, &indicator);
    if (r == SQL_NO_DATA)
      break;
    Check(r, SQL_HANDLE_STMT, stmt, "Reading a value");
    if (indicator == SQL_NULL_DATA)
      return QVariant();
    const qsizetype room = static_cast<qsizetype>(sizeof piece) - terminator;
    // A 10000-byte text reports 10000 first, larger than the room, so 8190 are kept; the next call
    // reports the 1810 left with SQL_SUCCESS, which ends the loop.
    const qsizetype got = (indicator == SQL_NO_TOTAL || indicator > room) ? room : indicator;
    // An odd trailing byte of text is dropped so the data stays whole UTF-16 units.
    data.append(piece, got - (binary ? 0 : got % 2));
    if (r == SQL_SUCCESS)
      break;
  }
  if (binary)
    return data;
  return QString::fromUtf16(reinterpret_cast<const char16_t *>(data.constData()), data.size() / 2);
}

void TUniQuery::Next() {
  // Does nothing without a result or once the end is reached.
  if (!Active() || eof_)
    return;
  Fetch();
}

int TUniQuery::FieldIndex(const QString &name) const {
  // A linear search ignoring case; when names repeat, the first column wins; -1 when none matches.
  for (int i = 0; i < FieldCount(); ++i)
    if (fields_[i].Name.compare(name, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

QVariant TUniQuery::FieldByName(const QString &name) const {
  const int index = FieldIndex(name);
  if (index < 0)
    throw EInvalidOperation(QStringLiteral("Field '") + name + QStringLiteral("' not found"));
  return row_[index];
}

// Closes only the cursor; the handle, the prepared plan and the bindings stay for the next
// Execute.
void TUniQuery::Close() {
  if (stmt_)
    SQLFreeStmt(Stmt(stmt_.Get()), SQL_CLOSE);
  fields_.clear();
  row_.clear();
  eof_ = true;
}

} // namespace quorvane
