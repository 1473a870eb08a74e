// SQL Server's bulk copy through the bulk-copy functions of the FreeTDS ODBC
// driver, on a connection of its own beside the writer's.

#include "db/BulkExecutors.h"
#include "db/SqlCreator.h"
#include "engine/DataWriter.h"
#include "engine/ValueUtils.h"
#include "platform/Exception.h"
#include "platform/Odbc_p.h"
#include "platform/UniConnection.h"
#include "platform/UniQuery.h"

#include <QDate>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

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
constexpr int HostDateTime = 61;      // days from 1900 and 1/300 seconds, as the server keeps datetime
constexpr int HostSmallDateTime = 58; // days from 1900 and minutes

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

// A table with a character or binary column that can hold more bytes than
// this is loaded by the other strategies: the driver keeps a buffer of the
// column's size for each value (a value longer than the column, which
// Carries keeps from it, would overrun it), and a large-object column is
// sent in a form the server refuses in a bulk load.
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

// What the driver must be handed for a column so that the server stores
// what the plain insert would.
enum class TColumnClass {
  Text,          // char, varchar, nchar, nvarchar: text no longer than the column
  Binary,        // binary, varbinary: bytes no longer than the column
  Integer,       // tinyint ... bigint
  Bit,           //
  Real,          // float, real
  Exact,         // decimal, numeric, money: a plain decimal text, rounded as the server rounds
  Date,          // datetime2, date, time: as text the driver reads exactly
  ZonedDate,     // datetimeoffset: as text into a text column, converted by the server as statements are
  DateTime,      // datetime: as the server's days and 1/300 seconds
  SmallDateTime, // smalldatetime: as the server's days and minutes
  Other,         // anything else, as the other paths send it
};

TColumnClass ClassOf(const TFieldDef &def) {
  const QString type = def.TypeName.section(QLatin1Char(' '), 0, 0).toLower();
  if (IsDateKind(def.DataType))
    return type == QLatin1String("datetime")         ? TColumnClass::DateTime
           : type == QLatin1String("smalldatetime")  ? TColumnClass::SmallDateTime
           : type == QLatin1String("datetimeoffset") ? TColumnClass::ZonedDate
                                                     : TColumnClass::Date;
  if (IsExactDecimalKind(def.DataType) || type.endsWith(QLatin1String("money")))
    return TColumnClass::Exact;
  switch (def.DataType) {
  case TFieldType::ftString:
  case TFieldType::ftWideString:
    return TColumnClass::Text;
  case TFieldType::ftBytes:
  case TFieldType::ftVarBytes:
    return TColumnClass::Binary;
  case TFieldType::ftBoolean:
    return TColumnClass::Bit;
  case TFieldType::ftByte: // tinyint
    return TColumnClass::Integer;
  case TFieldType::ftFloat:
    return TColumnClass::Real;
  default:
    return IsNumberKind(def.DataType) ? TColumnClass::Integer : TColumnClass::Other;
  }
}

// A date as the other paths send it: "YYYY-MM-DD", with a time after a
// space or a T, seconds and up to seven decimals optional.
struct TDateParts {
  int year = 0, month = 0, day = 0;
  int64_t units = 0; // of 100 ns since midnight
  int decimals = 0;  // of the seconds, as written
};

std::optional<TDateParts> ReadDate(const QString &text) {
  static const QRegularExpression pattern(
      QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,7}))?)?)?$)"));
  const QRegularExpressionMatch m = pattern.match(text);
  if (!m.hasMatch())
    return std::nullopt;
  TDateParts date{m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), 0,
                  static_cast<int>(m.capturedLength(7))};
  const int hour = m.captured(4).toInt(), minute = m.captured(5).toInt(), second = m.captured(6).toInt();
  if (!QDate::isValid(date.year, date.month, date.day) || hour > 23 || minute > 59 || second > 59)
    return std::nullopt;
  date.units = ((hour * 60 + minute) * 60 + second) * int64_t(10000000) +
               m.captured(7).leftJustified(7, QLatin1Char('0')).toLongLong();
  return date;
}

// Days from 1900-01-01, the base of datetime and smalldatetime.
qint64 DaysFrom1900(const TDateParts &date) { return QDate(1900, 1, 1).daysTo(QDate(date.year, date.month, date.day)); }

// The driver reads the year of a date text before 1753 as 1900 (and of a
// two-digit year as 1950-2049), so only later dates go to it as text.
constexpr int FirstYearAsText = 1753;

// 9999-12-31, the last day of datetime, as days from 1900.
constexpr qint64 LastDateTimeDay = 2958463;

// One bound column: its value as [length][bytes], the length -1 for NULL.
struct TBoundColumn {
  QString name;
  QString declaration; // the type of the staging table's column
  int ordinal = 0;     // in the table the driver loads, from 1
  int type = 0;        // the host type bound, 0 before the first binding
  int scale = -1;      // decimals: the digits kept after the point
  TColumnClass kind = TColumnClass::Other;
  bool nullable = true;
  int64_t largest = 0; // characters (text) or bytes (binary) the column takes
  QByteArray buffer;
  const char *boundAt = nullptr;
};

// The longest datetimeoffset text: "YYYY-MM-DD hh:mm:ss.fffffff +hh:mm" and
// room for the notations a date format gives.
constexpr int ZonedDateLength = 40;

// The column's type as a staging table declares it: datetime2, time and
// datetimeoffset at scale 7, which is what the driver describes them with.
QString StagingType(const TFieldDef &def, TColumnClass kind) {
  const QString type = def.TypeName.section(QLatin1Char(' '), 0, 0).toLower();
  switch (kind) {
  case TColumnClass::Text:
    return QStringLiteral("%1(%2) collate database_default").arg(type).arg(def.Size);
  case TColumnClass::Binary:
    return QStringLiteral("%1(%2)").arg(type).arg(def.Size);
  case TColumnClass::Exact:
    return type.endsWith(QLatin1String("money")) ? type
                                                 : QStringLiteral("%1(%2,%3)").arg(type).arg(def.Size).arg(def.Scale);
  case TColumnClass::Date:
    return type == QLatin1String("date") ? type : type + QStringLiteral("(7)");
  case TColumnClass::ZonedDate:
    return QStringLiteral("nvarchar(%1) collate database_default").arg(ZonedDateLength);
  default:
    return type;
  }
}

QString Quoted(const QString &name) {
  return QLatin1Char('[') + QString(name).replace(QLatin1Char(']'), QLatin1String("]]")) + QLatin1Char(']');
}

// The staging table of a bulk connection.
const char StagingTable[] = "#qv_bulk";

class TSqlServerBcpChannel : public TBulkChannel {
public:
  ~TSqlServerBcpChannel() override { Close(); }

  void Open(TUniConnection &connection, TSqlCreator &creator, const QStringList &fields) override {
    Close();
    table_ = creator.GetTableName().toUtf8();
    Describe(connection, fields);
    bulk_ = std::make_unique<TUniConnection>();
    bulk_->CopyLogonFrom(connection);
    bulk_->ConnectString.clear();
    bulk_->InitSQL.clear();
    bulk_->BulkCopy = true;
    try {
      bulk_->Connect();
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
    Prepare();
  }

  bool Carries(const TBulkRow &row, QString *why) const override {
    for (size_t i = 0; i < columns_.size(); ++i) {
      const TBoundColumn &column = columns_[i];
      const QVariant value = i < row.size() ? row[i] : QVariant();
      QString reason = Refusal(column, value);
      if (!reason.isEmpty()) {
        if (why)
          *why = QStringLiteral("%1: %2").arg(column.name, reason);
        return false;
      }
    }
    return true;
  }

  using TBulkChannel::Send;
  void Send(const std::vector<TBulkRow> &rows, size_t begin, size_t end) override {
    if (!bulk_->Connected()) {
      bulk_->Connect();
      Prepare();
    }
    dbc_ = bulk_->Handle();
    const QByteArray target = staged_ ? QByteArray(StagingTable) : table_;
    BcpInitArgs init{target.constData(), nullptr, nullptr, BcpDirectionIn};
    Call(BcpInit, &init, "Starting the bulk copy");
    if (!staged_) {
      // The server keeps identity values in a bulk load only when asked in
      // the hints; the session's IDENTITY_INSERT is not enough.
      const QByteArray hints = QByteArray(Hints) + (keepIdentity_ ? ", KEEP_IDENTITY" : "");
      SetHints(hints);
      if (keepIdentity_) {
        BcpControlArgs keep{BcpKeepIdentity, reinterpret_cast<void *>(1)};
        Call(laterControl_ ? BcpControlLater : BcpControl, &keep, "Keeping identity values");
      }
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
    if (staged_)
      Run(moveSql_);
  }

  void Close() override {
    if (bulk_)
      bulk_->Disconnect();
  }

private:
  // A new bulk connection: the option attribute it takes is found again
  // (a refusal on an earlier connection says nothing of this one), and the
  // staging table and IDENTITY_INSERT are set up.
  void Prepare() {
    laterControl_ = false;
    controlKnown_ = false;
    if (staged_)
      Run(stagingSql_);
    // The staged rows keep their identity values through the insert, and
    // the driver's own copy asks for it as well.
    if (keepIdentity_)
      Run(QStringLiteral("SET IDENTITY_INSERT ") + QString::fromUtf8(table_) + QStringLiteral(" ON"));
  }

  // The table's columns as the driver will see them, and where each field
  // goes. Columns the server fills itself (identity, rowversion) may be left
  // out; any other column left out would take NULL instead of its default,
  // so such a table is loaded by the other strategies. So is a table with a
  // column that can hold more than the driver's bulk-copy buffer: FreeTDS
  // 1.3 converts each value in a buffer of the column's size and writes
  // past it when the value is longer.
  void Describe(TUniConnection &connection, const QStringList &fields) {
    TUniQuery query(connection);
    query.SetSQL(QStringLiteral("select * from ") + QString::fromUtf8(table_) + QStringLiteral(" where 1=0"));
    query.Execute();
    columns_.assign(fields.size(), TBoundColumn());
    keepIdentity_ = false;
    staged_ = false;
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
      TBoundColumn &column = columns_[field];
      column.name = def.Name;
      column.ordinal = c + 1;
      column.kind = ClassOf(def);
      column.nullable = def.Nullable;
      column.declaration = StagingType(def, column.kind);
      if (column.kind == TColumnClass::Text || column.kind == TColumnClass::Binary)
        column.largest = def.Size;
      if (column.kind == TColumnClass::Exact)
        column.scale = def.TypeName.endsWith(QLatin1String("money"), Qt::CaseInsensitive) ? 4 : def.Scale;
      // FreeTDS 1.3 declares datetime2, time and datetimeoffset without
      // their scale and describes them with scale 7, which the server
      // refuses for a column of a smaller scale: such a table is loaded into
      // a staging table of scale 7 and moved on by an insert.
      const QString type = def.TypeName.section(QLatin1Char(' '), 0, 0).toLower();
      if (column.kind == TColumnClass::Date && type != QLatin1String("date") && def.Scale < 7)
        staged_ = true;
      // The driver reads no zone from a text: the server converts it on the
      // way from the staging table.
      if (column.kind == TColumnClass::ZonedDate) {
        staged_ = true;
        column.largest = ZonedDateLength;
      }
      keepIdentity_ = keepIdentity_ || def.AutoIncrement;
    }
    for (int i = 0; i < fields.size(); ++i)
      if (columns_[i].ordinal == 0)
        throw EBulkNotApplicable(QStringLiteral("%1 is not a column of the table").arg(fields[i]));
    QStringList declared, names;
    for (size_t i = 0; i < columns_.size(); ++i) {
      declared << Quoted(columns_[i].name) + QLatin1Char(' ') + columns_[i].declaration + QStringLiteral(" null");
      names << Quoted(columns_[i].name);
    }
    stagingSql_ =
        QStringLiteral("create table %1 (%2)").arg(QLatin1String(StagingTable), declared.join(QLatin1String(", ")));
    moveSql_ = QStringLiteral("insert into %1 (%2) select %2 from %3; truncate table %3")
                   .arg(QString::fromUtf8(table_), names.join(QLatin1Char(',')), QLatin1String(StagingTable));
    if (staged_)
      for (size_t i = 0; i < columns_.size(); ++i)
        columns_[i].ordinal = static_cast<int>(i) + 1;
  }

  // Why the driver cannot be handed the value for the column without
  // aborting or changing it; empty when it can.
  static QString Refusal(const TBoundColumn &column, const QVariant &value) {
    if (!value.isValid() || value.isNull())
      return column.nullable ? QString() : QStringLiteral("a NULL in a column that takes none");
    const int type = value.typeId();
    const bool text = type == QMetaType::QString;
    const bool integer = type == QMetaType::LongLong || type == QMetaType::Int;
    switch (column.kind) {
    case TColumnClass::ZonedDate:
    case TColumnClass::Text:
      if (!text)
        return QStringLiteral("a value that is not text in a text column");
      if (column.largest > 0 && BulkText(value).size() > column.largest)
        return QStringLiteral("a text longer than the column");
      return {};
    case TColumnClass::Binary:
      // Empty text is no bytes on every path.
      if (type != QMetaType::QByteArray && !(text && BulkText(value).isEmpty()))
        return QStringLiteral("a value that is not bytes in a binary column");
      if (column.largest > 0 && value.toByteArray().size() > column.largest)
        return QStringLiteral("bytes longer than the column");
      return {};
    case TColumnClass::Integer:
    case TColumnClass::Bit:
      return integer || type == QMetaType::Bool ? QString() : QStringLiteral("a value that is not a whole number");
    case TColumnClass::Real:
      return integer || type == QMetaType::Double ? QString() : QStringLiteral("a value that is not a number");
    case TColumnClass::Exact: {
      static const QRegularExpression plain(QStringLiteral(R"(^[-+]?(\d+\.?\d*|\.\d+)$)"));
      return integer || (text && plain.match(BulkText(value)).hasMatch()) ? QString()
                                                                          : QStringLiteral("not a plain decimal");
    }
    case TColumnClass::Date:
    case TColumnClass::DateTime:
    case TColumnClass::SmallDateTime: {
      const std::optional<TDateParts> date = text ? ReadDate(BulkText(value)) : std::nullopt;
      if (!date)
        return QStringLiteral("a date the driver does not read as the server does");
      if (date->year < FirstYearAsText)
        return QStringLiteral("a date before %1").arg(FirstYearAsText);
      if (column.kind != TColumnClass::Date && date->decimals > 3)
        return QStringLiteral("more decimals of a second than the server reads for the type");
      if (column.kind == TColumnClass::SmallDateTime && !SmallDateTimeOf(*date))
        return QStringLiteral("a date outside the range of smalldatetime");
      // 9999-12-31 23:59:59.999 rounds into the year 10000.
      if (column.kind == TColumnClass::DateTime && DateTimeOf(*date).first > LastDateTimeDay)
        return QStringLiteral("a date outside the range of datetime");
      return {};
    }
    case TColumnClass::Other:
      return {};
    }
    return {};
  }

  // datetime as the server stores it: days from 1900 and 1/300 seconds,
  // rounded as the server rounds the text the other paths send.
  static std::pair<qint32, quint32> DateTimeOf(const TDateParts &date) {
    qint64 days = DaysFrom1900(date);
    qint64 ticks = (date.units * 3 + 50000) / 100000;
    if (ticks >= 300 * 86400) {
      ticks -= 300 * 86400;
      ++days;
    }
    return {static_cast<qint32>(days), static_cast<quint32>(ticks)};
  }

  // smalldatetime: days from 1900 and minutes, 29.999 seconds and more
  // rounding up; none outside 1900-01-01 to 2079-06-06 23:59.
  static std::optional<std::pair<quint16, quint16>> SmallDateTimeOf(const TDateParts &date) {
    qint64 days = DaysFrom1900(date);
    constexpr int64_t UnitsPerMinute = 600000000, RoundsUpFrom = 299990000; // 29.999 s
    qint64 minutes = date.units / UnitsPerMinute + (date.units % UnitsPerMinute >= RoundsUpFrom ? 1 : 0);
    if (minutes >= 1440) {
      minutes -= 1440;
      ++days;
    }
    if (days < 0 || days > 65535)
      return std::nullopt;
    return std::make_pair(static_cast<quint16>(days), static_cast<quint16>(minutes));
  }

  // Writes the value into the column's buffer and binds it where the type
  // or the buffer's place changed. Carries said the value is fit.
  void Put(TBoundColumn &column, const QVariant &value) {
    int type = column.type == 0 ? HostText : column.type;
    qint32 length = -1;
    const char *data = nullptr;
    QByteArray text;
    union {
      qint64 integer;
      double real;
      char bit;
      struct {
        qint32 days;
        quint32 ticks;
      } datetime;
      struct {
        quint16 days;
        quint16 minutes;
      } small;
    } fixed{};
    if (value.isValid() && !value.isNull()) {
      const std::optional<TDateParts> date = column.kind == TColumnClass::Date ||
                                                     column.kind == TColumnClass::DateTime ||
                                                     column.kind == TColumnClass::SmallDateTime
                                                 ? ReadDate(BulkText(value))
                                                 : std::nullopt;
      if (column.kind == TColumnClass::DateTime && date) {
        type = HostDateTime;
        const auto [days, ticks] = DateTimeOf(*date);
        fixed.datetime = {days, ticks};
        length = sizeof fixed.datetime;
        data = reinterpret_cast<const char *>(&fixed.datetime);
      } else if (column.kind == TColumnClass::SmallDateTime && date) {
        type = HostSmallDateTime;
        const auto parts = SmallDateTimeOf(*date).value_or(std::make_pair(quint16(0), quint16(0)));
        fixed.small = {parts.first, parts.second};
        length = sizeof fixed.small;
        data = reinterpret_cast<const char *>(&fixed.small);
      } else if (column.kind == TColumnClass::Date && date) {
        // The driver reads "YYYY-MM-DD hh:mm:ss.fffffff" exactly; a T
        // between date and time it cannot read at all.
        type = HostText;
        const int64_t seconds = date->units / 10000000;
        text = QStringLiteral("%1-%2-%3 %4:%5:%6.%7")
                   .arg(date->year, 4, 10, QLatin1Char('0'))
                   .arg(date->month, 2, 10, QLatin1Char('0'))
                   .arg(date->day, 2, 10, QLatin1Char('0'))
                   .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
                   .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                   .arg(seconds % 60, 2, 10, QLatin1Char('0'))
                   .arg(date->units % 10000000, 7, 10, QLatin1Char('0'))
                   .toLatin1();
        length = static_cast<qint32>(text.size());
        data = text.constData();
      } else {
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

  // Sets the hints through the option attribute this connection takes:
  // FreeTDS 1.3 takes the first (hints as narrow text), later releases the
  // second (hints as wide text). Which one is learnt once per connection,
  // from the hints, the first option set after each connect.
  void SetHints(const QByteArray &narrow) {
    if (!controlKnown_) {
      controlKnown_ = true;
      BcpControlArgs args{BcpHints, const_cast<char *>(narrow.constData())};
      if (SQL_SUCCEEDED(SQLSetConnectAttrW(static_cast<SQLHDBC>(dbc_), BcpControl, &args, SQL_IS_POINTER)))
        return;
      laterControl_ = true;
    } else if (!laterControl_) {
      BcpControlArgs args{BcpHints, const_cast<char *>(narrow.constData())};
      Call(BcpControl, &args, "Setting the bulk-copy hints");
      return;
    }
    std::u16string wide = QString::fromLatin1(narrow).toStdU16String();
    BcpControlArgs args{BcpHintsWide, wide.data()};
    Call(BcpControlLater, &args, "Setting the bulk-copy hints");
  }

  // A statement on the bulk connection; a failure ends the connection as a
  // refused copy does.
  void Run(const QString &sql) {
    try {
      bulk_->ExecSQL(sql);
    } catch (const Exception &e) {
      const bool lost = bulk_->IsLinkLost();
      bulk_->Disconnect();
      if (lost)
        throw EDestinationLost(QStringLiteral("The connection to the destination was lost: ") + e.Message());
      throw;
    }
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
  bool staged_ = false;
  QString stagingSql_, moveSql_;
  bool laterControl_ = false;
  bool controlKnown_ = false;
  std::unique_ptr<TUniConnection> bulk_;
  void *dbc_ = nullptr;
};

} // namespace

std::unique_ptr<TBulkChannel> NewSqlServerBcpChannel() { return std::make_unique<TSqlServerBcpChannel>(); }

} // namespace quorvane
