#pragma once

#include "engine/DateFormat.h"

namespace quorvane {

// SQL Server: format names with "hh" for "hh24" and "n" for "f"; the formats
// the server does not read itself are rewritten into shapes it reads under
// "set dateformat mdy", which every connection and script of the program
// sets; the ISO-like ones pass unchanged.
class TMsSqlDateFormatParser : public TDateFormatParser {
public:
  QString TranslateFormat(const QString &format) const override;

protected:
  void InitNativeFormats() override;
  void RewriteNative() override;
  void AfterRewrite() override;
};

// PostgreSQL and SQLite get ISO texts, which both read whatever their
// settings.
class TPostgresDateFormatParser : public TIsoDateFormatParser {};
class TSqliteDateFormatParser : public TIsoDateFormatParser {};

} // namespace quorvane
