#pragma once

#include "engine/NumberFormat.h"
#include "platform/FieldType.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvane {

class TDBHelper;
class TTableStruct;

// A number text in plain decimal notation, digit for digit: "1.5E-7" gives
// "0.00000015", "1E+3" gives "1000". Texts without an exponent, and
// exponents beyond any decimal type, come back unchanged.
QString PlainDecimalText(const QString &number);
// The bytes of a byte array's text, "[1,2,255]" ("[]" is empty); none when
// the text is no such array.
std::optional<QByteArray> BytesOfArrayText(const QString &text);
// Whether a field kind holds exact decimals (written as text, never as a
// double).
bool IsExactDecimalKind(TFieldType kind);

// The statements of one destination table, built from its structure:
// parameter names and expressions, INSERT, UPDATE, upsert, TRUNCATE and
// DELETE, and rows written out as literals for SQL files and the batch
// fall-back.
class TSqlCreator {
public:
  TSqlCreator();
  ~TSqlCreator();
  TSqlCreator(const TSqlCreator &) = delete;
  TSqlCreator &operator=(const TSqlCreator &) = delete;

  QStringList ParamNames;
  QStringList ParamExprs;
  QStringList DateFields;
  QStringList NumberFields;
  QStringList LobFields;
  bool HasBinaryLob = false;
  QStringList SourceNumberFields;
  std::vector<TNumberFormat> NumberFormats;

  // Keeps the structure (not owned) and creates the helper of its database type.
  void SetTableStruct(TTableStruct *tableStruct);
  TTableStruct &TableStruct() const;
  const TDBHelper &Helper() const;
  // Refuses a plain decimal text with more digits after the point (trailing
  // zeros aside) than the column's declared scale ("numeric(38,2)"), which the
  // server would round.
  void CheckDecimalScale(int index, const QString &decimal) const;
  // For a table the run made from the values' kinds (TTableStruct::
  // StrictValues): raises unless the text is in the exact form the column was
  // made for (a whole number without padding, "true" or "false", a number, a
  // "YYYY-MM-DD HH:MM:SS.fff" date, a text of a fixed column's length), so that
  // a value of another kind is never read into the column changed.
  void CheckExactForm(int index, TFieldType kind, const QString &text) const;

  void Prepare();
  // By the load type: "update", "upsert", else the insert.
  QString GetStatementSql();
  // The same as the statements to run one after the other for each row: the
  // second, when there is one, only when the first changed no row.
  QStringList GetStatementSqls();
  QString GetInsertSql() const;
  // The insert up to and with its "values", for statements of many rows.
  QString GetInsertHead() const;
  // The insert for parameter arrays; values bound by parameter name.
  QString GetBatchInsertSql();
  // Raises when the update key is not among the fields: the update would
  // otherwise change every row.
  QString GetUpdateSql() const;
  QString GetUpsertSql() const;
  QString GetTruncateSql() const;
  QString GetDeleteSql() const;
  QString GetTableName() const;

  // The statement with the value of one field written in where its
  // parameter stands. Values are written by position: nothing inside a
  // value, nor a parameter whose name starts like another's, is replaced.
  QString BindLiteral(const QString &sql, int fieldIndex, const QString &value);
  // The statement with every field's value written in.
  QString LiteralSql(const QString &sql, const QStringList &values);
  // The literal of one value for the field: null, a number, a date or a
  // text literal. Raises EConvertError for a value a number field cannot take.
  QString Literal(int fieldIndex, const QString &value);

  const QString &ParamName(int index) const { return ParamNames[index]; }
  TFieldType FieldKind(int index) const;
  bool IsNullText(const QString &fieldName, const QString &value) const;
  static bool IsNullDate(const QString &value);
  QString FormatDate(const QString &fieldName, const QString &value) const;
  // The same for the field at an index, its format looked up once per Prepare.
  QString FormatDateAt(int index, const QString &value) const;
  // Raises when the text is longer than the field's column takes: a value is
  // never cut to fit.
  void CheckTextLength(int index, const QString &value) const;
  // The bytes a value stands for in a binary column: the text of a byte
  // array as the source writes it ("[1,2,255]"); none for any other text or
  // column. Raises when the bytes (or the text's) exceed the column.
  std::optional<QByteArray> BinaryValue(int index, const QString &value) const;
  // The NULLIF text of the field at an index; empty when it has none.
  QString IsNullTextOf(int index) const;
  // The value in plain notation ("SQL" for literals, "DB" for parameters);
  // the column's notation is detected on its first value. A number written
  // whole in parentheses is negative; any other parenthesis raises
  // EConvertError.
  QString ParseNumber(int index, const QString &value, const QString &style);
  QDateTime ParseDate(int index, const QString &value);
  bool HasDBType(const QString &type) const;
  bool HasLobFields() const { return !LobFields.isEmpty(); }
  void InitBySourceTypes(const std::vector<std::pair<QString, TFieldType>> &types);

private:
  int FieldOfParam(const QString &paramName) const;
  // The statement with a literal written in for every marker of a field the
  // function gives one for; the rest of the text is copied as it is.
  QString WriteIn(const QString &sql, const std::function<std::optional<QString>(int field)> &literalOf);
  void BuildParamNames();
  void ClassifyFields();
  void BuildParamExprs();

  TTableStruct *tableStruct_ = nullptr;
  std::unique_ptr<TDBHelper> helper_;
  TNumberFormatParser numberParser_;
  QStringList dateFormats_;            // per field, as of the last Prepare
  std::vector<int> maxLengths_;        // per field, 0 for no limit, as of the last Prepare
  std::vector<int> maxBytes_;          // per binary field likewise
  std::vector<int> fixedLengths_;      // per field, n of a fixed char(n); 0 for others
  std::vector<int> scales_;            // per field, the declared scale of a decimal; -1 for none
  std::vector<TFieldType> fieldKinds_; // per field, as of the last Prepare
};

} // namespace quorvane
