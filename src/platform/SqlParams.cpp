/*
 * Rewrites SQL that uses ":name" parameters into ODBC "?" form in one left-to-right scan. Quoted
 * text, bracketed names and comments are copied through unchanged. Each parameter found outside
 * them is replaced by "?", and its name and offset in the source are recorded.
 */
#include "platform/SqlParams.h"

namespace quorvane {

namespace {

bool NameStart(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
bool NamePart(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

// The index just after the quoted or bracketed run that starts at i.
qsizetype SkipEnclosed(const QString &sql, qsizetype i, QChar close) {
  for (++i; i < sql.size(); ++i) {
    if (sql[i] != close)
      continue;
    // A doubled closing character ('', "", ]]) stands for itself.
    if (i + 1 < sql.size() && sql[i + 1] == close) {
      ++i;
      continue;
    }
    return i + 1;
  }
  // A run with no closing character takes the rest of the text.
  return sql.size();
}

} // namespace

TParsedSql ParseNamedParams(const QString &sql) {
  TParsedSql parsed;
  parsed.text.reserve(sql.size());
  qsizetype i = 0;
  while (i < sql.size()) {
    const QChar c = sql[i];
    qsizetype next = i + 1;
    if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
      next = SkipEnclosed(sql, i, c);
    } else if (c == QLatin1Char('[')) {
      next = SkipEnclosed(sql, i, QLatin1Char(']'));
    } else if (c == QLatin1Char('-') && i + 1 < sql.size() && sql[i + 1] == QLatin1Char('-')) {
      // The newline is not part of the comment; it is copied with the text that follows.
      next = sql.indexOf(QLatin1Char('\n'), i);
      next = next < 0 ? sql.size() : next;
    } else if (c == QLatin1Char('/') && i + 1 < sql.size() && sql[i + 1] == QLatin1Char('*')) {
      next = sql.indexOf(QLatin1String("*/"), i + 2);
      next = next < 0 ? sql.size() : next + 2;
    } else if (c == QLatin1Char(':') && i + 1 < sql.size() && sql[i + 1] == QLatin1Char(':')) {
      // Both colons are copied together, so the second cannot start a parameter: "x::int" stays as
      // it is.
      next = i + 2;
    } else if (c == QLatin1Char(':') && i + 1 < sql.size() && NameStart(sql[i + 1])) {
      qsizetype end = i + 2;
      while (end < sql.size() && NamePart(sql[end]))
        ++end;
      const QString name = sql.mid(i + 1, end - i - 1);
      parsed.text += QLatin1Char('?');
      parsed.markers << name;
      // The offset points at the colon in the original text, not in the rewritten one.
      parsed.positions.push_back(i);
      bool known = false;
      for (const QString &n : parsed.names)
        known = known || n.compare(name, Qt::CaseInsensitive) == 0;
      if (!known)
        parsed.names << name;
      i = end;
      continue;
    }
    parsed.text += QStringView(sql).mid(i, next - i);
    i = next;
  }
  return parsed;
}

} // namespace quorvane
