/*
 * Exercises pure functions of the data-access layer with no database: mapping ODBC column
 * descriptions to field types, rewriting named parameters into ? markers, building ODBC connect
 * strings and FreeTDS settings sections, and splitting scripts into batches. Each test is a table
 * of cases run in a loop. Every row streams its name or input into the failure message, so a
 * mismatch shows which row broke.
 */
#include "platform/FieldType.h"
#include "platform/SqlParams.h"
#include "platform/UniConnection.h"
#include "platform/UniScript.h"
#include "support/CaughtMessage.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

namespace quorvane {
namespace {

// The reported size decides between bounded and long types: varchar(50) with size 50 is expected
// as ftString, while varchar(max), reported with size 0, is ftMemo; the same split separates
// ftVarBytes from ftBlob.
TEST(FieldTypes, FollowWhatTheDriverDescribes) {
  struct Case {
    const char *column; // the SQL Server column type
    int sqlType;
    int64_t size;
    // The type name is part of the input; timestamp and rowversion arrive as SQL_BINARY of size 8
    // yet are expected as ftBytes, not the ftVarBytes of binary(16).
    const char *typeName;
    TFieldType expected;
  } cases[] = {
      {"int", SQL_INTEGER, 10, "int", TFieldType::ftInteger},
      {"smallint", SQL_SMALLINT, 5, "smallint", TFieldType::ftSmallint},
      {"tinyint", SQL_TINYINT, 3, "tinyint", TFieldType::ftByte},
      {"bigint", SQL_BIGINT, 19, "bigint", TFieldType::ftLargeint},
      {"bit", SQL_BIT, 1, "bit", TFieldType::ftBoolean},
      {"decimal(18,4)", SQL_DECIMAL, 18, "decimal", TFieldType::ftBCD},
      {"numeric(10,2)", SQL_NUMERIC, 10, "numeric", TFieldType::ftBCD},
      {"money", SQL_DECIMAL, 19, "money", TFieldType::ftBCD},
      {"float", SQL_FLOAT, 53, "float", TFieldType::ftFloat},
      {"real", SQL_REAL, 24, "real", TFieldType::ftFloat},
      {"date", SQL_TYPE_DATE, 10, "date", TFieldType::ftDate},
      {"time", -154, 16, "time", TFieldType::ftTime},
      {"datetime", SQL_TYPE_TIMESTAMP, 23, "datetime", TFieldType::ftDateTime},
      {"datetime2", SQL_TYPE_TIMESTAMP, 27, "datetime2", TFieldType::ftDateTime},
      {"smalldatetime", SQL_TYPE_TIMESTAMP, 16, "smalldatetime", TFieldType::ftDateTime},
      {"datetimeoffset", -155, 34, "datetimeoffset", TFieldType::ftTimeStampOffset},
      {"char(10)", SQL_CHAR, 10, "char", TFieldType::ftString},
      {"varchar(50)", SQL_VARCHAR, 50, "varchar", TFieldType::ftString},
      {"nchar(10)", SQL_WCHAR, 10, "nchar", TFieldType::ftWideString},
      {"nvarchar(50)", SQL_WVARCHAR, 50, "nvarchar", TFieldType::ftWideString},
      {"varchar(max)", SQL_VARCHAR, 0, "varchar", TFieldType::ftMemo},
      {"text", SQL_LONGVARCHAR, 2147483647, "text", TFieldType::ftMemo},
      {"nvarchar(max)", SQL_WVARCHAR, 0, "nvarchar", TFieldType::ftWideMemo},
      {"ntext", SQL_WLONGVARCHAR, 1073741823, "ntext", TFieldType::ftWideMemo},
      {"binary(16)", SQL_BINARY, 16, "binary", TFieldType::ftVarBytes},
      {"varbinary(100)", SQL_VARBINARY, 100, "varbinary", TFieldType::ftVarBytes},
      {"varbinary(max)", SQL_VARBINARY, 0, "varbinary", TFieldType::ftBlob},
      {"image", SQL_LONGVARBINARY, 2147483647, "image", TFieldType::ftBlob},
      {"uniqueidentifier", SQL_GUID, 36, "uniqueidentifier", TFieldType::ftGuid},
      {"timestamp", SQL_BINARY, 8, "timestamp", TFieldType::ftBytes},
      {"rowversion", SQL_BINARY, 8, "rowversion", TFieldType::ftBytes},
  };
  // Comparing FieldTypeName results makes a failure print type names rather than enum values.
  for (const Case &c : cases)
    EXPECT_EQ(FieldTypeName(FieldTypeOf(c.sqlType, c.size, QString::fromLatin1(c.typeName))), FieldTypeName(c.expected))
        << c.column;
}

// markers holds every parameter in order of appearance, repeats included, while names holds each
// once: ":x, :y, :x" gives markers x,y,x and names x,y, and ":D, :d" keeps only the first spelling
// D. Colons inside quotes, brackets and comments, a double colon and a colon before a digit stay
// as text, and an unclosed quote leaves the rest unchanged.
TEST(NamedParams, BecomeMarkersOutsideQuotesBracketsAndComments) {
  struct Case {
    const char *sql, *text, *markers, *names;
  } cases[] = {
      {"select :a", "select ?", "a", "a"},
      {"insert into t values (:x, :y, :x)", "insert into t values (?, ?, ?)", "x,y,x", "x,y"},
      {"select ':a', \":b\", [:c], :d", "select ':a', \":b\", [:c], ?", "d", "d"},
      {"select 'it''s :a' + :b", "select 'it''s :a' + ?", "b", "b"},
      {"select [a]]:b], :c", "select [a]]:b], ?", "c", "c"},
      {"select 1 -- :a\n, :b /* :c */ , :D, :d", "select 1 -- :a\n, ? /* :c */ , ?, ?", "b,D,d", "b,D"},
      {"select x::int, :_p1, a:1", "select x::int, ?, a:1", "_p1", "_p1"},
      {"select :é", "select ?", "é", "é"},
      {"select 'open :a", "select 'open :a", "", ""},
  };
  for (const Case &c : cases) {
    const TParsedSql parsed = ParseNamedParams(QString::fromUtf8(c.sql));
    EXPECT_EQ(parsed.text, QString::fromUtf8(c.text)) << c.sql;
    EXPECT_EQ(parsed.markers.join(QLatin1Char(',')), QString::fromUtf8(c.markers)) << c.sql;
    EXPECT_EQ(parsed.names.join(QLatin1Char(',')), QString::fromUtf8(c.names)) << c.sql;
  }
}

TEST(ConnectStrings, ChooseTheDriverAndQuoteValues) {
  const QStringList freeTdsOnly{"FreeTDS", "PostgreSQL Unicode", "SQLite3"};
  const QStringList withMicrosoft{"FreeTDS", "ODBC Driver 17 for SQL Server", "ODBC Driver 18 for SQL Server"};
  struct Case {
    const char *name;
    const char *provider, *server;
    int port;
    const char *database, *user, *password, *authentication, *driver;
    QStringList installed;
    const char *expected; // %S: the FreeTDS settings section of the server
    // The empty defaults let cases omit Encrypt and TrustServerCertificate; they are still written
    // to SpecificOptions, as empty values.
    const char *encrypt = "", *trust = "";
  } cases[] = {
      {"FreeTDS, server logon", "SQL Server", "db.example", 1433, "sales", "sa", "pw", "auServer", "", freeTdsOnly,
       "Driver={FreeTDS};Servername=%S;Port=1433;Database=sales;TDS_Version=7.4;ClientCharset=UTF-8;UID=sa;PWD=pw;"},
      {"FreeTDS, integrated security", "SQL Server", "db", 0, "sales", "sa", "pw", "auWindows", "", freeTdsOnly,
       "Driver={FreeTDS};Servername=%S;Port=1433;Database=sales;TDS_Version=7.4;ClientCharset=UTF-8;"
       "Trusted_Connection=Yes;"},
      {"FreeTDS, logon encrypted only", "SQL Server", "db", 0, "sales", "sa", "pw", "auServer", "", freeTdsOnly,
       "Driver={FreeTDS};Server=db;Encryption=request;Port=1433;Database=sales;TDS_Version=7.4;ClientCharset=UTF-8;"
       "UID=sa;PWD=pw;",
       "no"},
      {"FreeTDS, encrypted, certificate trusted", "SQL Server", "db", 0, "sales", "sa", "pw", "auServer", "",
       freeTdsOnly,
       "Driver={FreeTDS};Server=db;Encryption=require;Port=1433;Database=sales;TDS_Version=7.4;ClientCharset=UTF-8;"
       "UID=sa;PWD=pw;",
       "yes", "yes"},
      {"driver 18 preferred", "SQL Server", "db", 1533, "sales", "sa", "pw", "auServer", "", withMicrosoft,
       "Driver={ODBC Driver 18 for SQL Server};Server=tcp:db,1533;Database=sales;Encrypt=yes;"
       "TrustServerCertificate=no;UID=sa;PWD=pw;"},
      {"driver 18, strict", "SQL Server", "db", 1533, "sales", "sa", "pw", "auServer", "", withMicrosoft,
       "Driver={ODBC Driver 18 for SQL Server};Server=tcp:db,1533;Database=sales;Encrypt=strict;"
       "TrustServerCertificate=yes;UID=sa;PWD=pw;",
       "strict", "yes"},
      {"explicit driver wins", "SQL Server", "db", 1433, "sales", "sa", "pw", "auServer", "FreeTDS", withMicrosoft,
       "Driver={FreeTDS};Servername=%S;Port=1433;Database=sales;TDS_Version=7.4;ClientCharset=UTF-8;UID=sa;PWD=pw;"},
      {"named instance on the usual port", "SQL Server", "srv\\inst", 1433, "sales", "sa", "pw", "auServer", "",
       withMicrosoft,
       "Driver={ODBC Driver 18 for SQL Server};Server=tcp:srv\\inst;Database=sales;Encrypt=no;"
       "TrustServerCertificate=no;UID=sa;PWD=pw;",
       "no"},
      // FreeTDS keeps "}}" inside braces as it stands: "}" is not doubled for it.
      {"values that would break the string", "SQL Server", "db", 1433, "a;b", "sa", "p;w}d= ", "auServer", "",
       freeTdsOnly,
       "Driver={FreeTDS};Servername=%S;Port=1433;Database={a;b};TDS_Version=7.4;ClientCharset=UTF-8;UID=sa;"
       "PWD={p;w}d= };"},
      {"the ODBC standard's doubled brace", "SQL Server", "db", 1433, "sales", "sa", "p;w}d", "auServer", "",
       withMicrosoft,
       "Driver={ODBC Driver 18 for SQL Server};Server=tcp:db,1433;Database=sales;Encrypt=yes;"
       "TrustServerCertificate=no;UID=sa;PWD={p;w}}d};"},
      {"PostgreSQL", "PostgreSQL", "127.0.0.1", 0, "postgres", "qv", "x", "", "", freeTdsOnly,
       "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=5432;Database=postgres;Uid=qv;Pwd=x;"},
      {"SQLite", "SQLite", "", 0, "/tmp/a.db", "", "", "", "", freeTdsOnly, "Driver={SQLite3};Database=/tmp/a.db;"},
  };
  // How the cases read: a port of 0 becomes 1433 for SQL Server and 5432 for PostgreSQL; driver 18
  // is chosen when installed unless a Driver option names another, and then an empty Encrypt gives
  // Encrypt=yes; FreeTDS uses the generated section as Servername when Encrypt is empty, but
  // Server plus an Encryption keyword when it is set, "no" giving request and "yes" giving
  // require; a value holding ";" or "}" is wrapped in braces.
  for (const Case &c : cases) {
    TUniConnection connection;
    connection.ProviderName = QString::fromLatin1(c.provider);
    connection.Server = QString::fromLatin1(c.server);
    connection.Port = c.port;
    connection.Database = QString::fromLatin1(c.database);
    connection.Username = QString::fromLatin1(c.user);
    connection.Password = QString::fromLatin1(c.password);
    // Authentication and Driver are set only when the case names them, so an empty entry leaves
    // the option absent rather than empty.
    if (*c.authentication)
      connection.SpecificOptions[QStringLiteral("Authentication")] = QString::fromLatin1(c.authentication);
    if (*c.driver)
      connection.SpecificOptions[QStringLiteral("Driver")] = QString::fromLatin1(c.driver);
    connection.SpecificOptions[QStringLiteral("Encrypt")] = QString::fromLatin1(c.encrypt);
    connection.SpecificOptions[QStringLiteral("TrustServerCertificate")] = QString::fromLatin1(c.trust);
    // %S becomes the section name FreeTdsSection derives from the same connection, so the
    // expectation follows whatever name it generates.
    const QString expected = QString::fromLatin1(c.expected).replace("%S", FreeTdsSection(connection).first);
    EXPECT_EQ(BuildConnectString(connection, c.installed), expected) << c.name;
  }
}

// FreeTdsSection returns the section name and its text; a server written as host\instance is split
// into host and instance lines, and a CAFile option alone yields request-level encryption with the
// CA file and hostname checking.
TEST(ConnectStrings, FreeTdsChecksCertificatesThroughItsSettingsFile) {
  TUniConnection connection;
  connection.Server = QStringLiteral("srv\\inst");
  connection.SpecificOptions[QStringLiteral("CAFile")] = QStringLiteral("/etc/qv/ca.pem");
  const auto [name, text] = FreeTdsSection(connection);
  EXPECT_TRUE(name.startsWith("quorvane_"));
  EXPECT_EQ(text, "[" + name +
                      "]\n\thost = srv\n\tinstance = inst\n\tencryption = request\n\tca file = /etc/qv/ca.pem\n"
                      "\tcheck certificate hostname = yes\n");
  // Other settings, another section.
  connection.SpecificOptions[QStringLiteral("Encrypt")] = QStringLiteral("yes");
  // The section name depends on the settings, so changing Encrypt must give a different name.
  EXPECT_NE(FreeTdsSection(connection).first, name);
  // TDS 8 is beyond FreeTDS.
  connection.SpecificOptions[QStringLiteral("Encrypt")] = QStringLiteral("strict");
  // Strict encryption must be refused for FreeTDS, with a message that starts with the offending
  // option.
  EXPECT_TRUE(
      test::CaughtMessage([&] { BuildConnectString(connection, {"FreeTDS"}); }).startsWith("mssql_encrypt=strict"));
}

// A batch ends at a line holding only GO, in any case and with optional blanks, under LF or CRLF;
// line ends next to a separator are dropped, empty batches such as the one between the last two GO
// lines are left out, and 'GO' inside other text stays.
TEST(Scripts, SplitOnLinesHoldingOnlyGo) {
  EXPECT_EQ(TUniScript::SplitBatches(QStringLiteral("create table t (a int)\r\nGO\r\n  go  \ninsert into t values (1)\n"
                                                    "select 'GO'\ngo\n\nGO")),
            QStringList({"create table t (a int)", "insert into t values (1)\nselect 'GO'"}));
  // GO after a comment marker and a word that merely starts with go do not split.
  EXPECT_EQ(TUniScript::SplitBatches(QStringLiteral("select 1 -- GO\ngoto")), QStringList({"select 1 -- GO\ngoto"}));
}

} // namespace
} // namespace quorvane
