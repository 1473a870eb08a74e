/*
 * Builds the insert, update, upsert, truncate and delete statements for one destination table, and
 * turns each row's text values into SQL literals or checks them before binding. SetTableStruct
 * picks the table and a dialect helper; Prepare must run next, since it fills the parameter names
 * and expressions, the date, number and LOB field lists and per-field caches of date formats,
 * kinds, declared lengths, byte limits, scales and fixed lengths, all indexed by field position.
 * Literal and the checks read those caches, and LiteralSql and BindLiteral write literals in place
 * of named parameters.
 */
#include "db/SqlCreator.h"

#include "app/Log.h"
#include "app/Logger.h"
#include "db/DBHelper.h"
#include "db/DBObjectFactory.h"
#include "db/ExactTypes.h"
#include "engine/TableStruct.h"
#include "engine/ValueUtils.h"
#include "platform/Exception.h"
#include "platform/SqlParams.h"

#include <QRegularExpression>

namespace quorvane {

namespace {

const QString CrLf = QStringLiteral("\r\n");

// Case-insensitive, as field and parameter names are compared throughout.
bool ContainsName(const QStringList &names, const QString &name) { return names.contains(name, Qt::CaseInsensitive); }

// Line breaks become spaces so a date or number split across lines still parses.
QString WithoutLineBreaks(QString value) {
  return value.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

// A plain number as a literal may show it: sign, digits, point, exponent.
bool IsNumberText(const QString &text) {
  // For example "-1.5e3" and ".5" match, while "1,5", "1e" and "NaN" do not.
  static const QRegularExpression number(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)"));
  return number.match(text).hasMatch();
}

} // namespace

bool IsExactDecimalKind(TFieldType kind) {
  using enum TFieldType;
  return kind == ftBCD || kind == ftFMTBcd || kind == ftCurrency;
}

// Reads a byte array written as "[1, 2, 255]"; "[]" or "[ ]" gives no bytes, and a missing
// bracket, a non-number or a value above 255 gives nullopt, so the caller treats the value as
// text.
std::optional<QByteArray> BytesOfArrayText(const QString &text) {
  if (!text.startsWith(QLatin1Char('[')) || !text.endsWith(QLatin1Char(']')))
    return std::nullopt;
  QByteArray bytes;
  const QString inner = text.mid(1, text.size() - 2);
  if (inner.trimmed().isEmpty())
    return bytes;
  for (const QString &item : inner.split(QLatin1Char(','))) {
    bool ok = false;
    const uint n = item.trimmed().toUInt(&ok);
    if (!ok || n > 255)
      return std::nullopt;
    bytes.append(static_cast<char>(n));
  }
  return bytes;
}

// Rewrites a number in exponent form as plain digits: "1.25e3" gives "1250", "-5E-3" gives
// "-0.005".
QString PlainDecimalText(const QString &number) {
  // Most numbers have no exponent: nothing to do, and no pattern to match.
  if (!number.contains(QLatin1Char('e'), Qt::CaseInsensitive))
    return number;
  static const QRegularExpression parts(QStringLiteral(R"(^([+-]?)(\d*)\.?(\d*)[eE]([+-]?\d+)$)"));
  const QRegularExpressionMatch m = parts.match(number);
  // Text the pattern does not fit, or with no digits at all such as ".e5", comes back unchanged.
  if (!m.hasMatch() || m.captured(2).size() + m.captured(3).size() == 0)
    return number;
  bool ok = false;
  const int exponent = m.captured(4).toInt(&ok);
  // Exponents beyond ±400 stay in exponent form rather than being padded with hundreds of zeros.
  if (!ok || exponent > 400 || exponent < -400)
    return number;
  const QString digits = m.captured(2) + m.captured(3);
  // Where the decimal point falls within digits: the count of whole digits plus the exponent.
  const int point = static_cast<int>(m.captured(2).size()) + exponent;
  QString whole, fraction;
  if (point <= 0) {
    fraction = QString(-point, QLatin1Char('0')) + digits;
  } else if (point >= digits.size()) {
    whole = digits + QString(point - digits.size(), QLatin1Char('0'));
  } else {
    whole = digits.left(point);
    fraction = digits.mid(point);
  }
  // Leading zeros of the whole part and trailing zeros of the fraction go, so "00.50e0" gives
  // "0.5".
  while (whole.size() > 1 && whole.front() == QLatin1Char('0'))
    whole.remove(0, 1);
  while (!fraction.isEmpty() && fraction.back() == QLatin1Char('0'))
    fraction.chop(1);
  if (whole.isEmpty())
    whole = QStringLiteral("0");
  return m.captured(1) + whole + (fraction.isEmpty() ? QString() : QLatin1Char('.') + fraction);
}

TSqlCreator::TSqlCreator() : numberParser_(QLatin1Char('.')) {}
TSqlCreator::~TSqlCreator() = default;

void TSqlCreator::SetTableStruct(TTableStruct *tableStruct) {
  tableStruct_ = tableStruct;
  // The helper follows the table's date dialect, so each new structure gets a matching helper; a
  // null structure leaves none.
  helper_ = tableStruct_ ? TDBObjectFactory::CreateDBHelper(tableStruct_->DateDialect()) : nullptr;
}

TTableStruct &TSqlCreator::TableStruct() const {
  if (tableStruct_ == nullptr)
    throw EInvalidOperation(QStringLiteral("The statement builder has no table structure"));
  return *tableStruct_;
}

const TDBHelper &TSqlCreator::Helper() const {
  // Called for its check: a missing table structure is reported before helper_ is read.
  TableStruct();
  return *helper_;
}

// BuildParamExprs runs last because it needs both ParamNames and LobFields; every cache is rebuilt
// here so its entries line up with FieldNames by position.
void TSqlCreator::Prepare() {
  TableStruct().DateParser().ClearCaches();
  BuildParamNames();
  ClassifyFields();
  // Every number format starts undefined; ParseNumber settles each from the first value it sees.
  NumberFormats.assign(TableStruct().FieldNames.size(), TNumberFormat::nfUndefined);
  dateFormats_.clear();
  maxLengths_.clear();
  maxBytes_.clear();
  scales_.clear();
  fixedLengths_.clear();
  fieldKinds_.clear();
  // Captures the scale of a declared "(precision, scale)", for example 2 from "numeric(38, 2)"; a
  // type without one records -1.
  static const QRegularExpression declaredScale(QStringLiteral(R"(\(\s*\d+\s*,\s*(\d+)\s*\))"));
  for (const QString &field : TableStruct().FieldNames) {
    dateFormats_ << TableStruct().DateFormats.Value(field);
    fieldKinds_.push_back(TableStruct().FieldType(field));
    const QString type = TableStruct().FieldDBTypes.Value(field);
    // Lengths and byte limits are kept only when the dialect enforces declared text length;
    // otherwise 0, which skips those checks.
    const bool enforced = helper_->EnforcesTextLength();
    maxLengths_.push_back(enforced ? DeclaredTextLength(type) : 0);
    maxBytes_.push_back(enforced ? DeclaredBinaryLength(type) : 0);
    const QRegularExpressionMatch scale = declaredScale.match(type);
    scales_.push_back(scale.hasMatch() ? scale.captured(1).toInt() : -1);
    const QString lower = type.trimmed().toLower();
    // Fixed-length means char, nchar or character(n) without "var", so "character varying(50)"
    // stays 0.
    const bool fixed = (lower.startsWith(QLatin1String("char")) || lower.startsWith(QLatin1String("nchar")) ||
                        lower.startsWith(QLatin1String("character("))) &&
                       !lower.contains(QLatin1String("var"));
    fixedLengths_.push_back(fixed ? DeclaredTextLength(type) : 0);
  }
  BuildParamExprs();
}

void TSqlCreator::BuildParamNames() {
  ParamNames.clear();
  for (const QString &field : TableStruct().FieldNames) {
    // ParameterName(field) is tried first; on a clash it is cut to 26 characters and given "_001",
    // "_002" and so on until free, so fields differing only in case still get separate parameters.
    QString name = ParameterName(field);
    // Names are told apart without regard to case, as the data-access layer
    // binds them.
    for (int counter = 1; ContainsName(ParamNames, name) && counter <= 999; ++counter)
      name = ParameterName(field).left(26) + QStringLiteral("_%1").arg(counter, 3, 10, QLatin1Char('0'));
    ParamNames << name;
  }
}

void TSqlCreator::ClassifyFields() {
  DateFields.clear();
  NumberFields.clear();
  LobFields.clear();
  HasBinaryLob = false;
  const TTableStruct &table = TableStruct();
  // With declared types the kind decides, checked date, number, LOB in that order, and
  // HasBinaryLob records whether any LOB holds bytes.
  if (table.HasFieldTypes()) {
    for (const QString &field : table.FieldNames) {
      const TFieldType kind = table.FieldType(field);
      if (IsDateKind(kind)) {
        DateFields << field;
      } else if (IsNumberKind(kind)) {
        NumberFields << field;
      } else if (IsLobKind(kind)) {
        LobFields << field;
        HasBinaryLob = HasBinaryLob || IsBinaryLobKind(kind);
      }
    }
    return;
  }
  // Without types, dates are the fields that have a date format, numbers come from
  // InitBySourceTypes when it gave any, else the structure's numeric list, and LobFields stays
  // empty.
  DateFields = table.DateFormats.Names();
  NumberFields = SourceNumberFields.isEmpty() ? table.NumericFields : SourceNumberFields;
}

void TSqlCreator::BuildParamExprs() {
  ParamExprs.clear();
  const TTableStruct &table = TableStruct();
  for (qsizetype i = 0; i < table.FieldNames.size(); ++i) {
    const QString &field = table.FieldNames[i];
    const QString type = table.FieldDBTypes.Value(field);
    ParamExprs << (ContainsName(LobFields, field) ? helper_->GetLobParamExpr(ParamNames[i], type)
                                                  : helper_->GetParamExpr(ParamNames[i], type));
  }
}

QString TSqlCreator::GetTableName() const {
  return Helper().GetQualifiedName(TableStruct().Schema, TableStruct().Table);
}

QString TSqlCreator::GetInsertHead() const {
  // The PostgreSQL COPY channel cuts the table and column list out of this text, between "insert
  // into " and the last "values", so that shape must stay.
  return QStringLiteral("insert into ") + GetTableName() + QStringLiteral(" (") +
         Helper().QuoteNames(TableStruct().FieldNames) + QStringLiteral(") ") + CrLf + QStringLiteral("  values");
}

QString TSqlCreator::GetInsertSql() const {
  return GetInsertHead() + QStringLiteral(" (") + ParamExprs.join(QLatin1Char(',')) + QStringLiteral(") ");
}

QString TSqlCreator::GetBatchInsertSql() {
  // Prepare runs here, so the batch statement reflects the current structure.
  Prepare();
  QStringList values;
  // Only a date dialect that normalises to MsSql gets plain ":name" markers instead of the
  // helper's expressions.
  if (NormalizeDBType(TableStruct().DateDialect()) == QLatin1String("MsSql")) {
    // Arrays bind typed values as they are, by parameter name.
    for (const QString &name : ParamNames)
      values << QLatin1Char(':') + name;
  } else {
    values = ParamExprs;
  }
  return QStringLiteral("insert into ") + GetTableName() + QStringLiteral(" (") +
         Helper().QuoteNames(TableStruct().FieldNames) + QStringLiteral(") ") + CrLf + QStringLiteral("  values (") +
         values.join(QLatin1Char(',')) + QStringLiteral(") ");
}

QString TSqlCreator::GetUpdateSql() const {
  const TTableStruct &table = TableStruct();
  TDBHelper::CheckKey(table.FieldNames, table.UpdateKey, "update");
  QStringList sets;
  QString where;
  // The key field goes into the where clause and every other field into set; the key matches
  // without regard to case.
  for (qsizetype i = 0; i < table.FieldNames.size(); ++i) {
    const QString pair = Helper().QuoteName(table.FieldNames[i]) + QLatin1Char('=') + ParamExprs.value(i);
    if (table.FieldNames[i].compare(table.UpdateKey, Qt::CaseInsensitive) == 0)
      where = QStringLiteral("where ") + pair + QLatin1Char(' ');
    else
      sets << pair;
  }
  if (sets.isEmpty())
    throw Exception(
        QStringLiteral("The update writes only its key \"%1\": there is no field to change").arg(table.UpdateKey));
  return QStringLiteral("update ") + GetTableName() + QStringLiteral(" set ") + sets.join(QLatin1Char(',')) + CrLf +
         where;
}

QString TSqlCreator::GetUpsertSql() const {
  const TTableStruct &table = TableStruct();
  return Helper().BuildUpsertSql(table.Schema, table.Table, ParamExprs, table.FieldNames, table.UpdateKey,
                                 table.UpdateKeyIsUnique);
}

QString TSqlCreator::GetStatementSql() {
  Prepare();
  // Any other load type, empty included, inserts.
  const QString loadType = TableStruct().LoadType.toLower();
  if (loadType == QLatin1String("update"))
    return GetUpdateSql();
  if (loadType == QLatin1String("upsert"))
    return GetUpsertSql();
  return GetInsertSql();
}

QStringList TSqlCreator::GetStatementSqls() {
  Prepare();
  // Only upsert asks the helper for a list; every other load type gives the single statement of
  // GetStatementSql.
  if (TableStruct().LoadType.compare(QLatin1String("upsert"), Qt::CaseInsensitive) != 0)
    return {GetStatementSql()};
  const TTableStruct &table = TableStruct();
  return Helper().BuildUpsertStatements(table.Schema, table.Table, ParamExprs, table.FieldNames, table.UpdateKey,
                                        table.UpdateKeyIsUnique);
}

QString TSqlCreator::GetTruncateSql() const { return Helper().TruncateSql(GetTableName()); }

QString TSqlCreator::GetDeleteSql() const { return QStringLiteral("delete from ") + GetTableName(); }

TFieldType TSqlCreator::FieldKind(int index) const {
  // Read for every value: the kinds of the last Prepare, without a lookup by name.
  if (index >= 0 && index < static_cast<int>(fieldKinds_.size()))
    return fieldKinds_[index];
  return TableStruct().FieldType(TableStruct().FieldNames[index]);
}

bool TSqlCreator::IsNullText(const QString &fieldName, const QString &value) const {
  const TNameValues &nulls = TableStruct().NullIfValues;
  // Compared without regard to case, so a NULLIF text of "NA" also matches "na".
  return nulls.Contains(fieldName) && value.toUpper() == nulls.Value(fieldName).toUpper();
}

bool TSqlCreator::IsNullDate(const QString &value) {
  // Read for every date: one longer than every word below is none of them.
  if (value.size() > 21)
    return false;
  for (const char *word : {"", "-", "--", "null", "n/a"})
    if (value.compare(QLatin1String(word), Qt::CaseInsensitive) == 0)
      return true;
  // Placeholder dates are written as NULL; they must match exactly, spacing included.
  for (const char *date : {"1899-12-31", "1899-12-31 00:00:00", "1900-01-01", "1900-01-01 00:00:00",
                           "0000-00-00 00:00:00.0", "00-00-0000", "0/0/0 0:0:0.0"})
    if (value == QLatin1String(date))
      return true;
  return false;
}

QString TSqlCreator::FormatDate(const QString &fieldName, const QString &value) const {
  return TableStruct().DateParser().Parse(value, TableStruct().DateFormats.Value(fieldName));
}

QString TSqlCreator::FormatDateAt(int index, const QString &value) const {
  if (index < 0 || index >= dateFormats_.size())
    return FormatDate(TableStruct().FieldNames.value(index), value);
  return TableStruct().DateParser().Parse(value, dateFormats_[index]);
}

void TSqlCreator::CheckTextLength(int index, const QString &value) const {
  // An out-of-range index or a limit of 0 (no declared length, or a dialect that does not enforce
  // it) skips the check.
  if (index < 0 || index >= static_cast<int>(maxLengths_.size()) || maxLengths_[index] == 0)
    return;
  const qsizetype length = helper_->TextLength(value);
  if (length > maxLengths_[index])
    throw EConvertError(QStringLiteral("The value of \"%1\" is %2 characters long; the column takes at most %3")
                            .arg(TableStruct().FieldNames.value(index))
                            .arg(length)
                            .arg(maxLengths_[index]));
}

std::optional<QByteArray> TSqlCreator::BinaryValue(int index, const QString &value) const {
  const TFieldType kind = FieldKind(index);
  // Only bytes and binary LOB kinds are binary; other kinds give nullopt and are written as text.
  if (kind != TFieldType::ftBytes && !IsBinaryLobKind(kind))
    return std::nullopt;
  std::optional<QByteArray> bytes = BytesOfArrayText(value.trimmed());
  const int limit = index < static_cast<int>(maxBytes_.size()) ? maxBytes_[index] : 0;
  // An array text is limited by its decoded byte count, other text by the helper's byte count;
  // only a parsed array makes the literal binary.
  const qsizetype size = bytes ? bytes->size() : helper_->TextBytes(value);
  if (limit > 0 && size > limit)
    throw EConvertError(QStringLiteral("The value of \"%1\" is %2 bytes long; the column takes at most %3")
                            .arg(TableStruct().FieldNames.value(index))
                            .arg(size)
                            .arg(limit));
  return bytes;
}

// Kinds are tried in the order boolean, date, whole number, number; only text falling through all
// four is checked against a fixed char length.
void TSqlCreator::CheckExactForm(int index, TFieldType kind, const QString &text) const {
  const QString field = TableStruct().FieldNames.value(index);
  const auto refuse = [&](const QString &what) {
    throw EConvertError(QStringLiteral("'%1' is not %2, as the column %3 was made for").arg(text, what, field));
  };
  if (kind == TFieldType::ftBoolean) {
    if (!IsExactBoolean(text))
      refuse(QStringLiteral("true or false"));
  } else if (IsDateKind(kind)) {
    if (!IsExactDate(text))
      refuse(QStringLiteral("a date"));
  } else if (IsIntegerKind(kind)) {
    // SQLite keeps booleans as integers.
    if (!IsExactWholeNumber(text) && !(IsExactBoolean(text) && !helper_->HasBooleanType()))
      refuse(QStringLiteral("a whole number"));
  } else if (IsNumberKind(kind) || IsExactDecimalKind(kind) || kind == TFieldType::ftSingle) {
    if (!IsExactNumber(text))
      refuse(QStringLiteral("a number"));
  } else if (index >= 0 && index < static_cast<int>(fixedLengths_.size()) && fixedLengths_[index] > 0 &&
             helper_->TextLength(text) != fixedLengths_[index]) {
    // Fixed-length text must match exactly, so a char(24) column refuses a 23-character value.
    throw EConvertError(QStringLiteral("The value of \"%1\" is %2 characters long; the column holds exactly %3")
                            .arg(field)
                            .arg(helper_->TextLength(text))
                            .arg(fixedLengths_[index]));
  }
}

void TSqlCreator::CheckDecimalScale(int index, const QString &decimal) const {
  // A scale the type does not declare is the server's to keep.
  const int scale = index < static_cast<int>(scales_.size()) ? scales_[index] : -1;
  if (scale < 0)
    return;
  const qsizetype point = decimal.indexOf(QLatin1Char('.'));
  QString fraction = point < 0 ? QString() : decimal.mid(point + 1);
  // Trailing zeros do not count, so "1.500" fits a scale of 1 while "1.55" is refused.
  while (fraction.endsWith(QLatin1Char('0')))
    fraction.chop(1);
  if (fraction.size() > scale)
    throw EConvertError(QStringLiteral("'%1' has %2 digits after the point; the column %3 keeps %4")
                            .arg(decimal)
                            .arg(fraction.size())
                            .arg(TableStruct().FieldNames.value(index))
                            .arg(scale));
}

// The field's NULLIF text, or empty when it has none.
QString TSqlCreator::IsNullTextOf(int index) const {
  const TNameValues &nulls = TableStruct().NullIfValues;
  const QString field = TableStruct().FieldNames.value(index);
  return nulls.Contains(field) ? nulls.Value(field) : QString();
}

QString TSqlCreator::ParseNumber(int index, const QString &text, const QString &style) {
  // A number written whole in parentheses is negative, as accounts write
  // it; any other parenthesis makes the value no number.
  QString value = text;
  const QString trimmed = text.trimmed();
  // For example "(12.5)" becomes "-12.5", while "(-3)", "()", "12)" and "((1))" are refused.
  if (trimmed.contains(QLatin1Char('(')) || trimmed.contains(QLatin1Char(')'))) {
    const QString inner = trimmed.mid(1, trimmed.size() - 2).trimmed();
    if (!trimmed.startsWith(QLatin1Char('(')) || !trimmed.endsWith(QLatin1Char(')')) || inner.isEmpty() ||
        inner.contains(QLatin1Char('(')) || inner.contains(QLatin1Char(')')) || inner.startsWith(QLatin1Char('-')) ||
        inner.startsWith(QLatin1Char('+')))
      throw EConvertError(QStringLiteral("'%1' is not a valid number").arg(text));
    value = QLatin1Char('-') + inner;
  }
  // An index past the prepared fields gets its own undefined format instead of reading past the
  // end.
  if (index >= static_cast<int>(NumberFormats.size()))
    NumberFormats.resize(index + 1, TNumberFormat::nfUndefined);
  const bool first = NumberFormats[index] == TNumberFormat::nfUndefined;
  // The first value of a field settles its format and later values reuse it; the choice is logged
  // only that first time.
  const TNumberFormat format = numberParser_.Settle(value, NumberFormats[index]);
  if (first)
    TLog::Global().Debug(QStringLiteral("In TSqlCreator.ParseNumber, ") + TableStruct().FieldNames.value(index) +
                         QStringLiteral(" => ") + NumberFormatName(format));
  return numberParser_.Convert(value, format, style);
}

QDateTime TSqlCreator::ParseDate(int index, const QString &value) {
  TTableStruct &table = TableStruct();
  const QString field = table.FieldNames[index];
  // A field without a format takes the one detected from this value, stored in the structure and
  // the cache, so its later values decode the same way.
  if (table.DateFormats.Value(field).isEmpty()) {
    table.DateFormats.SetValue(field, table.DateParser().DetectValueFormat(value));
    if (index < dateFormats_.size())
      dateFormats_[index] = table.DateFormats.Value(field);
  }
  return table.DateParser().DecodeByFormat(value, table.DateFormats.Value(field));
}

bool TSqlCreator::HasDBType(const QString &type) const {
  for (const auto &[field, text] : TableStruct().FieldDBTypes.Items())
    if (text == type)
      return true;
  return false;
}

// These names replace the structure's numeric list in ClassifyFields when the structure has no
// field types.
void TSqlCreator::InitBySourceTypes(const std::vector<std::pair<QString, TFieldType>> &types) {
  SourceNumberFields.clear();
  for (const auto &[name, kind] : types)
    if (IsNumberKind(kind))
      SourceNumberFields << name;
}

QString TSqlCreator::Literal(int fieldIndex, const QString &value) {
  const QString field = TableStruct().FieldNames[fieldIndex];
  // "null" and "(null)" stand for NULL on every path, as the source's NULLIF text does.
  const QString v = IsNullText(field, value) || quorvane::IsNullText(value) ? QStringLiteral("null") : value;
  // Cases are tried date, boolean, number, then binary and text, so a field in DateFields is
  // formatted as a date whatever its kind.
  if (ContainsName(DateFields, field)) {
    const QString text = WithoutLineBreaks(v);
    if (IsNullDate(text.trimmed()))
      return QStringLiteral("null");
    // Quoted last, so the date rewrite never splits a doubled quote.
    return Helper().TextLiteral(FormatDate(field, text));
  }
  if (FieldKind(fieldIndex) == TFieldType::ftBoolean) {
    if (v.isEmpty() || v.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0)
      return QStringLiteral("null");
    // A boolean is written as the whole number its text converts to; text that does not convert is
    // refused.
    bool ok = false;
    const qlonglong n = ParseNumber(fieldIndex, v, QStringLiteral("SQL")).toLongLong(&ok);
    if (!ok)
      throw EConvertError(QStringLiteral("'%1' is not a valid boolean value").arg(v));
    return QString::number(n);
  }
  if (ContainsName(NumberFields, field)) {
    QString text = WithoutLineBreaks(v);
    const QString lower = text.trimmed().toLower();
    // These words, in any case and with surrounding spaces, give NULL; "na" and "nan" count here
    // but not for dates.
    for (const char *word : {"null", "n/a", "na", "nan", "-", "--", ""})
      if (lower == QLatin1String(word))
        return QStringLiteral("null");
    // Only a number is written as a number; anything else fails the row.
    const QString number = ParseNumber(fieldIndex, text, QStringLiteral("SQL"));
    if (!IsNumberText(number))
      throw EConvertError(QStringLiteral("'%1' is not a valid number").arg(v));
    // Exact decimals lose any exponent, so a text such as "1.5E2" is written 150; other numbers
    // keep the parser's text.
    return IsExactDecimalKind(FieldKind(fieldIndex)) ? PlainDecimalText(number) : number;
  }
  // Past the typed cases, binary fields are tried before text, and only text gets the length
  // check.
  if (v == QLatin1String("null"))
    return QStringLiteral("null");
  if (const std::optional<QByteArray> bytes = BinaryValue(fieldIndex, v))
    return Helper().BinaryLiteral(*bytes);
  CheckTextLength(fieldIndex, v);
  return Helper().TextLiteral(v);
}

int TSqlCreator::FieldOfParam(const QString &paramName) const {
  for (qsizetype i = 0; i < ParamNames.size(); ++i)
    if (ParamNames[i].compare(paramName, Qt::CaseInsensitive) == 0)
      return static_cast<int>(i);
  return -1;
}

QString TSqlCreator::WriteIn(const QString &sql, const std::function<std::optional<QString>(int field)> &literalOf) {
  const TParsedSql parsed = ParseNamedParams(sql);
  QString out;
  qsizetype copied = 0;
  for (qsizetype m = 0; m < parsed.markers.size(); ++m) {
    // Markers with no matching field, or whose literal is nullopt, stay in the text as they are.
    const int field = FieldOfParam(parsed.markers[m]);
    const std::optional<QString> literal = field < 0 ? std::nullopt : literalOf(field);
    if (!literal)
      continue;
    qsizetype from = parsed.positions[m];
    qsizetype to = from + 1 + parsed.markers[m].size();
    if (*literal == QLatin1String("null")) {
      // NULL is written bare, not inside its field's conversion
      // ("convert(datetime,null)").
      const QString &expr = ParamExprs.value(field);
      const qsizetype at = expr.indexOf(QLatin1Char(':') + ParamNames[field]);
      const QString head = expr.left(at), tail = expr.mid(at + 1 + ParamNames[field].size());
      // Widened only when the text around the marker is exactly the field's expression, so
      // "convert(datetime,:d)" becomes plain null; from - head.size() >= copied keeps the widening
      // inside text not yet copied.
      if (at > 0 && from - head.size() >= copied && sql.mid(from - head.size(), head.size()) == head &&
          sql.mid(to, tail.size()) == tail) {
        from -= head.size();
        to += tail.size();
      }
    }
    // Text between markers is copied unchanged, so literals are written left to right in one pass.
    out += sql.mid(copied, from - copied) + *literal;
    copied = to;
  }
  return out + sql.mid(copied);
}

QString TSqlCreator::LiteralSql(const QString &sql, const QStringList &values) {
  // Each field's literal is made once and reused when its parameter appears again; values past the
  // end of the list leave their markers in place.
  std::vector<std::optional<QString>> literals(ParamNames.size());
  return WriteIn(sql, [&](int field) -> std::optional<QString> {
    if (field >= values.size())
      return std::nullopt;
    if (!literals[field])
      literals[field] = Literal(field, values[field]);
    return literals[field];
  });
}

QString TSqlCreator::BindLiteral(const QString &sql, int fieldIndex, const QString &value) {
  // The literal is made before the scan, so its conversion errors are raised even when the marker
  // is absent.
  const QString literal = Literal(fieldIndex, value);
  return WriteIn(sql, [&](int field) { return field == fieldIndex ? std::optional(literal) : std::nullopt; });
}

} // namespace quorvane
