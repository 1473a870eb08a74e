// SQL Server's bulk copy through the bulk-copy functions of the FreeTDS ODBC
// driver, on a connection of its own beside the writer's.

#include "db/BulkExecutors.h"
#include "db/SqlCreator.h"
#include "engine/DataWriter.h"
#include "platform/Exception.h"
#include "platform/Odbc_p.h"
#include "platform/UniConnection.h"
#include "platform/UniQuery.h"

#include <algorithm>
#include <cstring>

namespace quorvane {

namespace {

// The driver's bulk-copy functions are connection attributes that take a
// structure of the function's arguments.
constexpr SQLINTEGER BcpInit = 1500; // narrow table name
constexpr SQLINTEGER BcpColumnAddress = 1502;
constexpr SQLINTEGER BcpSendRow = 1503;
constexpr SQLINTEGER BcpDone = 1505;
constexpr SQLINTEGER BcpBind = 1506;
// Options are set through the first attribute with the option numbers of
// FreeTDS 1.3 (hints as narrow text); later releases take them through the
// second, with the numbers of Microsoft's header (hints as wide text).
constexpr SQLINTEGER BcpControl = 1501;
constexpr SQLINTEGER BcpControlLater = 1508;
constexpr int BcpDirectionIn = 1;
constexpr int BcpKeepIdentity = 8;
constexpr int BcpHints = 6;
constexpr int BcpHintsWide = 11;
constexpr int VariableLength = -10;

// Host types of the bound values.
constexpr int HostText = 47; // characters in the client character set (UTF-8)
constexpr int HostBigInt = 127;
constexpr int HostFloat = 62;
constexpr int HostBit = 50;
constexpr int HostBinary = 37;

struct BcpInitArgs {
  const void *table;
  const void *dataFile;
  const void *errorFile;
  int direction;
};
struct BcpControlArgs {
  int option;
  void *value;
};
struct BcpColumnAddressArgs {
  const unsigned char *address;
  int column;
};
struct BcpRowsArgs {
  int rows;
};
struct BcpBindArgs {
  const unsigned char *address;
  int prefixLength;
  int length;
  const unsigned char *terminator;
  int terminatorLength;
  int type;
  int column;
};

// What INSERT does and bulk copy does not unless asked: check constraints,
// fire triggers, and keep a NULL as NULL where the column has a default.
const char Hints[] = "CHECK_CONSTRAINTS, FIRE_TRIGGERS, KEEP_NULLS";
const char16_t HintsWide[] = u"CHECK_CONSTRAINTS, FIRE_TRIGGERS, KEEP_NULLS";

// The driver converts a value in a buffer of this size (FreeTDS 1.3 writes
// past it when a converted value is longer), so a table with a character or
// binary column that can hold more bytes is loaded by the other strategies.
constexpr int64_t LargestValueBytes = 4096;

// A plain decimal number rounded to the scale, half away from zero, as SQL
// Server rounds text it converts to decimal; the driver would cut the
// digits off instead.
QString RoundedDecimal(const QString &number, int scale) {
  const qsizetype point = number.indexOf(QLatin1Char('.'));
  if (point < 0 || number.size() - point - 1 <= scale)
    return number;
  const bool negative = number.startsWith(QLatin1Char('-'));
  const qsizetype start = negative || number.startsWith(QLatin1Char('+')) ? 1 : 0;
  QString digits = number.mid(start, point - start) + number.mid(point + 1, scale);
  if (number.at(point + 1 + scale) >= QLatin1Char('5')) {
    qsizetype k = digits.size() - 1;
    for (; k >= 0 && digits[k] == QLatin1Char('9'); --k)
      digits[k] = QLatin1Char('0');
    if (k >= 0)
      digits[k] = QChar(digits[k].unicode() + 1);
    else
      digits.prepend(QLatin1Char('1'));
  }
  const qsizetype whole = digits.size() - scale;
  QString rounded = digits.left(whole);
  if (rounded.isEmpty())
    rounded = QStringLiteral("0");
  if (scale > 0)
    rounded += QLatin1Char('.') + digits.mid(whole);
  return negative ? QLatin1Char('-') + rounded : rounded;
}

// The driver reads the year of "0001-01-01" as 2001: a date before the
// year 1000 goes into a datetime2 or date column through the plain insert.
bool EarlyDate(const QVariant &value) {
  if (value.typeId() != QMetaType::QString)
    return false;
  const QString text = BulkText(value);
  return text.size() > 4 && text.at(0) == QLatin1Char('0') && text.at(4) == QLatin1Char('-');
}

// One bound column: its value as [length][bytes], the length -1 for NULL.
struct TBoundColumn {
  int ordinal = 0;        // in the table, from 1
  int type = 0;           // the host type bound, 0 before the first binding
  int scale = -1;         // decimals: the digits kept after the point
  bool datetime2 = false; // or date
  QByteArray buffer;
  const char *boundAt = nullptr;
};

class TSqlServerBcpChannel : public TBulkChannel {
public:
  ~TSqlServerBcpChannel() override { Close(); }

  void Open(TUniConnection &connection, TSqlCreator &creator, const QStringList &fields) override {
    Close();
    table_ = creator.GetTableName().toUtf8();
    Describe(connection, fields);
    bulk_ = std::make_unique<TUniConnection>();
    bulk_->ProviderName = connection.ProviderName;
    bulk_->Server = connection.Server;
    bulk_->Port = connection.Port;
    bulk_->Database = connection.Database;
    bulk_->Username = connection.Username;
    bulk_->Password = connection.Password;
    bulk_->SpecificOptions = connection.SpecificOptions;
    bulk_->ConnectionTimeout = connection.ConnectionTimeout;
    bulk_->CommandTimeout = connection.CommandTimeout;
    bulk_->BulkCopy = true;
    try {
      Connect();
    } catch (const Exception &e) {
      throw EBulkNotApplicable(QStringLiteral("the driver opens no bulk-copy connection: ") + e.Message());
    }
    // The functions are called the FreeTDS way; Microsoft's driver exports
    // them as functions of its own library instead.
    SQLWCHAR name[256] = {};
    SQLSMALLINT bytes = 0;
    SQLGetInfoW(static_cast<SQLHDBC>(bulk_->Handle()), SQL_DRIVER_NAME, name, sizeof name, &bytes);
    const QString driver = odbc::FromW(name, std::min<qsizetype>(bytes / 2, std::size(name) - 1));
    if (!driver.contains(QLatin1String("tdsodbc"), Qt::CaseInsensitive)) {
      bulk_->Disconnect();
      throw EBulkNotApplicable(QStringLiteral("bulk copy is used through the FreeTDS driver, not ") + driver);
    }
  }

  void Send(const std::vector<TBulkRow> &rows, size_t begin, size_t end) override {
    for (size_t r = begin; r < end; ++r)
      for (size_t i = 0; i < columns_.size() && i < rows[r].size(); ++i)
        if (columns_[i].datetime2 && EarlyDate(rows[r][i]))
          throw Exception(QStringLiteral("The date %1 goes in through the plain insert").arg(rows[r][i].toString()));
    if (!bulk_->Connected())
      Connect();
    dbc_ = bulk_->Handle();
    BcpInitArgs init{table_.constData(), nullptr, nullptr, BcpDirectionIn};
    Call(BcpInit, &init, "Starting the bulk copy");
    BcpControlArgs hints{BcpHints, const_cast<char *>(Hints)};
    if (!laterControl_ &&
        !SQL_SUCCEEDED(SQLSetConnectAttrW(static_cast<SQLHDBC>(dbc_), BcpControl, &hints, SQL_IS_POINTER)))
      laterControl_ = true;
    if (laterControl_) {
      hints = {BcpHintsWide, const_cast<char16_t *>(HintsWide)};
      Call(BcpControlLater, &hints, "Setting the bulk-copy hints");
    }
    if (keepIdentity_) {
      BcpControlArgs keep{BcpKeepIdentity, reinterpret_cast<void *>(1)};
      Call(laterControl_ ? BcpControlLater : BcpControl, &keep, "Keeping identity values");
    }
    for (TBoundColumn &column : columns_) {
      column.type = 0;
      column.boundAt = nullptr;
    }
    for (size_t r = begin; r < end; ++r) {
      const TBulkRow &row = rows[r];
      for (size_t i = 0; i < columns_.size(); ++i)
        Put(columns_[i], i < row.size() ? row[i] : QVariant());
      Call(BcpSendRow, nullptr, "Sending a row");
    }
    BcpRowsArgs done{-1};
    Call(BcpDone, &done, "Ending the bulk copy");
  }

  void Close() override {
    if (bulk_)
      bulk_->Disconnect();
  }

private:
  void Connect() {
    bulk_->Connect();
    // The copy keeps the identity values it is given only where the session
    // allows explicit values.
    if (keepIdentity_)
      bulk_->ExecSQL(QStringLiteral("SET IDENTITY_INSERT ") + QString::fromUtf8(table_) + QStringLiteral(" ON"));
  }

  // The table's columns as the driver will see them, and where each field
  // goes. Columns the server fills itself (identity, rowversion) may be left
  // out; any other column left out would take NULL instead of its default,
  // so such a table is loaded by the other strategies. So is a table with a
  // large-object column: the driver holds a buffer of the column's largest
  // size (a gigabyte for nvarchar(max)) for it.
  void Describe(TUniConnection &connection, const QStringList &fields) {
    TUniQuery query(connection);
    query.SetSQL(QStringLiteral("select * from ") + QString::fromUtf8(table_) + QStringLiteral(" where 1=0"));
    query.Execute();
    columns_.assign(fields.size(), TBoundColumn());
    keepIdentity_ = false;
    for (int c = 0; c < query.FieldCount(); ++c) {
      const TFieldDef &def = query.Field(c);
      // QStringList::indexOf compares with case; SQL Server's names do not.
      const auto named = std::find_if(fields.begin(), fields.end(),
                                      [&](const QString &f) { return f.compare(def.Name, Qt::CaseInsensitive) == 0; });
      const int field = named == fields.end() ? -1 : static_cast<int>(named - fields.begin());
      if (field < 0) {
        if (def.AutoIncrement || def.TypeName.compare(QLatin1String("timestamp"), Qt::CaseInsensitive) == 0)
          continue;
        throw EBulkNotApplicable(
            QStringLiteral("column %1 is not loaded, and bulk copy would not give it its default").arg(def.Name));
      }
      const bool wide = def.SqlType == SQL_WCHAR || def.SqlType == SQL_WVARCHAR || def.SqlType == SQL_WLONGVARCHAR;
      if (def.Size <= 0 || (wide ? 2 : 1) * def.Size > LargestValueBytes)
        throw EBulkNotApplicable(QStringLiteral("column %1 (%2) holds values longer than the driver's bulk copy takes")
                                     .arg(def.Name, def.TypeName));
      columns_[field].ordinal = c + 1;
      if (def.SqlType == SQL_DECIMAL || def.SqlType == SQL_NUMERIC)
        columns_[field].scale = def.Scale;
      else if (def.TypeName.endsWith(QLatin1String("money"), Qt::CaseInsensitive))
        columns_[field].scale = 4;
      columns_[field].datetime2 = def.TypeName.compare(QLatin1String("datetime2"), Qt::CaseInsensitive) == 0 ||
                                  def.TypeName.compare(QLatin1String("date"), Qt::CaseInsensitive) == 0;
      keepIdentity_ = keepIdentity_ || def.AutoIncrement;
    }
    for (int i = 0; i < fields.size(); ++i)
      if (columns_[i].ordinal == 0)
        throw EBulkNotApplicable(QStringLiteral("%1 is not a column of the table").arg(fields[i]));
  }

  // Writes the value into the column's buffer and binds it where the type
  // or the buffer's place changed.
  void Put(TBoundColumn &column, const QVariant &value) {
    int type = column.type == 0 ? HostText : column.type;
    qint32 length = -1;
    const char *data = nullptr;
    QByteArray text;
    union {
      qint64 integer;
      double real;
      char bit;
    } fixed{};
    if (value.isValid() && !value.isNull()) {
      switch (value.typeId()) {
      case QMetaType::LongLong:
      case QMetaType::Int:
        type = HostBigInt;
        fixed.integer = value.toLongLong();
        length = sizeof(qint64);
        data = reinterpret_cast<const char *>(&fixed.integer);
        break;
      case QMetaType::Double:
        type = HostFloat;
        fixed.real = value.toDouble();
        length = sizeof(double);
        data = reinterpret_cast<const char *>(&fixed.real);
        break;
      case QMetaType::Bool:
        type = HostBit;
        fixed.bit = value.toBool() ? 1 : 0;
        length = 1;
        data = &fixed.bit;
        break;
      case QMetaType::QByteArray:
        type = HostBinary;
        text = value.toByteArray();
        length = static_cast<qint32>(text.size());
        data = text.constData();
        break;
      default:
        type = HostText;
        text = (column.scale >= 0 ? RoundedDecimal(BulkText(value), column.scale) : BulkText(value)).toUtf8();
        length = static_cast<qint32>(text.size());
        data = text.constData();
      }
    }
    column.buffer.resize(sizeof(qint32) + std::max<qint32>(length, 0));
    std::memcpy(column.buffer.data(), &length, sizeof(qint32));
    if (length > 0)
      std::memcpy(column.buffer.data() + sizeof(qint32), data, static_cast<size_t>(length));
    const char *at = column.buffer.constData();
    if (type != column.type) {
      BcpBindArgs bind{reinterpret_cast<const unsigned char *>(at),
                       sizeof(qint32),
                       VariableLength,
                       nullptr,
                       0,
                       type,
                       column.ordinal};
      Call(BcpBind, &bind, "Binding a column");
      column.type = type;
    } else if (at != column.boundAt) {
      BcpColumnAddressArgs address{reinterpret_cast<const unsigned char *>(at), column.ordinal};
      Call(BcpColumnAddress, &address, "Binding a column");
    }
    column.boundAt = at;
  }

  // One bulk-copy function. A refusal ends the connection, which makes the
  // server drop the rows of the copy not yet committed, so that nothing of
  // a refused chunk stays; the next chunk connects again.
  void Call(SQLINTEGER function, void *args, const char *what) {
    const SQLRETURN r = SQLSetConnectAttrW(static_cast<SQLHDBC>(dbc_), function, args, SQL_IS_POINTER);
    if (SQL_SUCCEEDED(r))
      return;
    const EOdbcError error = odbc::ErrorOf(SQL_HANDLE_DBC, dbc_, QString::fromLatin1(what) + QStringLiteral(" failed"));
    const bool lost = bulk_->IsLinkLost() || error.SqlState().startsWith(QLatin1String("08"));
    bulk_->Disconnect();
    if (lost)
      throw EDestinationLost(QStringLiteral("The connection to the destination was lost: ") + error.Message());
    throw Exception(error.Message());
  }

  QByteArray table_;
  std::vector<TBoundColumn> columns_; // one per field
  bool keepIdentity_ = false;
  bool laterControl_ = false;
  std::unique_ptr<TUniConnection> bulk_;
  void *dbc_ = nullptr;
};

} // namespace

std::unique_ptr<TBulkChannel> NewSqlServerBcpChannel() { return std::make_unique<TSqlServerBcpChannel>(); }

} // namespace quorvane
