/*
 * Parses and rewrites SQL script text for the query windows. TDefinedValuesParser collects
 * name=value pairs from DEFINE lines and substitutes them for &&name references.
 * SplitSqlStatements breaks a script into statements at semicolons and at lines holding only GO,
 * carrying quoted text and comments through unsplit. ForEachMacro finds single-ampersand macros
 * outside quotes and comments, which MacroNames lists and ReplaceMacros fills from a hash, and
 * IsRowQuery tells whether a script begins with a keyword that returns rows.
 */
#include "ui/query/DefinedValuesParser.h"

#include <QRegularExpression>

namespace quorvane {

namespace {

// The words of a definition line: blanks separate them, double quotes keep
// blanks inside a word and are dropped.
QStringList Words(const QString &text) {
  QStringList words;
  QString word;
  bool quoted = false;
  bool any = false;
  for (const QChar c : text) {
    if (c == QLatin1Char('"')) {
      quoted = !quoted;
      any = true;
    } else if (c.isSpace() && !quoted) {
      if (any)
        words << word;
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  if (any)
    words << word;
  return words;
}

} // namespace

void TDefinedValuesParser::Collect(const QString &script) {
  // Because .* runs to the end of the line, each line yields at most one match, from DEFINE
  // onward.
  static const QRegularExpression define(QStringLiteral("DEFINE.*"));
  values_.clear();
  for (const QString &line : script.split(QLatin1Char('\n'))) {
    auto matches = define.globalMatch(line);
    while (matches.hasNext()) {
      QString text = matches.next().captured(0).trimmed();
      // Blanks around '=' are removed first, so "DEFINE n = 5" becomes "DEFINE n=5" and splits
      // into the words DEFINE and n=5.
      text.replace(QStringLiteral(" ="), QStringLiteral("="));
      text.replace(QStringLiteral("= "), QStringLiteral("="));
      const QStringList words = Words(text);
      // Word 0 is the DEFINE keyword itself; of the rest only words holding '=' are kept, so a
      // bare word is ignored.
      for (qsizetype i = 1; i < words.size(); ++i)
        if (words[i].contains(QLatin1Char('=')))
          values_ << words[i];
    }
  }
}

QString TDefinedValuesParser::Replace(const QString &script) const {
  if (values_.isEmpty())
    return script;
  static const QRegularExpression reference(QStringLiteral("&&([\\d|\\w]+)"));
  QString result = script;
  QStringList names;
  auto matches = reference.globalMatch(script);
  while (matches.hasNext()) {
    const QString name = matches.next().captured(1);
    if (!names.contains(name))
      names << name;
  }
  // Longer names first, so that &&year2 is never taken for &&year + "2".
  std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
  for (const QString &name : names) {
    for (const QString &value : values_) {
      // The first definition with a matching name wins; the value is everything after the first
      // '=', so "a=b=c" gives a the value "b=c".
      if (value.section(QLatin1Char('='), 0, 0) == name) {
        // Every occurrence of that reference in the whole script is replaced at once.
        result.replace(QStringLiteral("&&") + name, value.section(QLatin1Char('='), 1));
        break;
      }
    }
  }
  return result;
}

QStringList SplitSqlStatements(const QString &script) {
  QStringList statements;
  QString current;
  auto flush = [&] {
    if (!current.trimmed().isEmpty())
      statements << current.trimmed();
    current.clear();
  };
  const qsizetype n = script.size();
  qsizetype lineStart = 0;
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = script[i];
    // A quoted or bracketed part is copied whole, so a ';' inside it does not split; without a
    // closing mark it runs to the end of the script.
    if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('[')) {
      const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
      qsizetype end = script.indexOf(close, i + 1);
      end = end < 0 ? n - 1 : end;
      current += script.mid(i, end - i + 1);
      i = end;
      continue;
    }
    if (c == QLatin1Char('-') && i + 1 < n && script[i + 1] == QLatin1Char('-')) {
      qsizetype end = script.indexOf(QLatin1Char('\n'), i);
      end = end < 0 ? n : end;
      current += script.mid(i, end - i);
      // Leaves i just before the newline, so the newline is still seen and GO detection on the
      // next line keeps working.
      i = end - 1;
      continue;
    }
    if (c == QLatin1Char('/') && i + 1 < n && script[i + 1] == QLatin1Char('*')) {
      qsizetype end = script.indexOf(QStringLiteral("*/"), i + 2);
      end = end < 0 ? n : end + 2;
      current += script.mid(i, end - i);
      i = end - 1;
      continue;
    }
    // The semicolon itself is dropped; each statement is trimmed, and empty ones are skipped by
    // flush.
    if (c == QLatin1Char(';')) {
      flush();
      continue;
    }
    if (c == QLatin1Char('\n')) {
      const QString line = script.mid(lineStart, i - lineStart).trimmed();
      lineStart = i + 1;
      if (line.compare(QLatin1String("GO"), Qt::CaseInsensitive) == 0) {
        // The GO text was already appended character by character, so everything from its last
        // occurrence on is cut before the statement is stored.
        current.chop(current.size() - current.lastIndexOf(QLatin1String("GO"), -1, Qt::CaseInsensitive));
        flush();
        continue;
      }
    }
    current += c;
  }
  // A GO on the final line with no newline after it is removed the same way.
  if (script.mid(lineStart).trimmed().compare(QLatin1String("GO"), Qt::CaseInsensitive) == 0)
    current.chop(current.size() - current.lastIndexOf(QLatin1String("GO"), -1, Qt::CaseInsensitive));
  flush();
  return statements;
}

namespace {

// Calls found(position, length, name) for every macro of the script.
template <class Found> void ForEachMacro(const QString &script, Found found) {
  const qsizetype n = script.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = script[i];
    if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('[')) {
      const qsizetype end = script.indexOf(c == QLatin1Char('[') ? QLatin1Char(']') : c, i + 1);
      // Quoted, bracketed and commented text is stepped over, so an & inside them is never a
      // macro.
      i = end < 0 ? n : end;
    } else if (c == QLatin1Char('-') && i + 1 < n && script[i + 1] == QLatin1Char('-')) {
      const qsizetype end = script.indexOf(QLatin1Char('\n'), i);
      i = end < 0 ? n : end;
    } else if (c == QLatin1Char('/') && i + 1 < n && script[i + 1] == QLatin1Char('*')) {
      const qsizetype end = script.indexOf(QStringLiteral("*/"), i + 2);
      i = end < 0 ? n : end + 1;
    } else if (c == QLatin1Char('&')) {
      if (i + 1 < n && script[i + 1] == QLatin1Char('&')) {
        ++i; // a reference left without a definition
        continue;
      }
      qsizetype end = i + 1;
      while (end < n && (script[end].isLetterOrNumber() || script[end] == QLatin1Char('_')))
        ++end;
      // A macro needs at least one character after & and must not start with a digit: in "SELECT
      // &id_1" found gets position 7, length 5 and name id_1, while &5 is skipped.
      if (end > i + 1 && !script[i + 1].isDigit())
        found(i, end - i, script.mid(i + 1, end - i - 1));
      i = end - 1;
    }
  }
}

} // namespace

QStringList MacroNames(const QString &script) {
  QStringList names;
  // Names are kept once each, in the order they first appear.
  ForEachMacro(script, [&](qsizetype, qsizetype, const QString &name) {
    if (!names.contains(name))
      names << name;
  });
  return names;
}

QString ReplaceMacros(const QString &script, const QHash<QString, QString> &values) {
  QString result;
  qsizetype copied = 0;
  ForEachMacro(script, [&](qsizetype at, qsizetype length, const QString &name) {
    // A name missing from values yields an empty string, so its macro is removed from the text.
    result += script.mid(copied, at - copied) + values.value(name);
    copied = at + length;
  });
  return result + script.mid(copied);
}

bool IsRowQuery(const QString &script) {
  // Leading blanks and opening parentheses are allowed; \b makes "selected" fail while "(select"
  // passes, in any case.
  static const QRegularExpression head(QStringLiteral("^\\s*\\(*\\s*(select|with|pragma|show|values|explain)\\b"),
                                       QRegularExpression::CaseInsensitiveOption);
  return head.match(script).hasMatch();
}

} // namespace quorvane
