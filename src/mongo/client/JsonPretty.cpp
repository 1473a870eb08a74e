/*
 * Re-indents JSON text in one pass, two spaces per nesting level. String literals are copied
 * untouched and blanks outside them are dropped. Each opening bracket and each comma starts a new
 * line, a closing bracket goes on its own line one level out, and each colon gets a space after
 * it.
 */
#include "mongo/client/BsonJson.h"

#include <algorithm>

namespace quorvane {

namespace {

qsizetype SkipBlanks(const QString &text, qsizetype i) {
  while (i < text.size() && text[i].unicode() <= 32)
    ++i;
  return i;
}

} // namespace

QString PrettyJson(const QString &json) {
  const QString trimmed = json.trimmed();
  if (!trimmed.startsWith(QLatin1Char('{')) && !trimmed.startsWith(QLatin1Char('[')))
    return json;
  QString out;
  out.reserve(trimmed.size() * 2);
  int depth = 0;
  const auto newLine = [&] {
    out += QLatin1Char('\n');
    out += QString(depth * 2, QLatin1Char(' '));
  };
  const qsizetype n = trimmed.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = trimmed[i];
    if (c == QLatin1Char('"')) {
      const qsizetype start = i++;
      // A backslash skips the next character too, so an escaped quote does not end the literal;
      // min(i, n - 1) keeps the copy inside the text when no closing quote follows.
      while (i < n && trimmed[i] != QLatin1Char('"'))
        i += trimmed[i] == QLatin1Char('\\') ? 2 : 1;
      out += QStringView(trimmed).mid(start, std::min(i, n - 1) - start + 1);
      continue;
    }
    if (c.unicode() <= 32)
      continue;
    if (c == QLatin1Char('{') || c == QLatin1Char('[')) {
      // An empty container stays on one line, so "[ ]" comes out as "[]" and the depth does not
      // change.
      const qsizetype next = SkipBlanks(trimmed, i + 1);
      if (next < n && (trimmed[next] == QLatin1Char('}') || trimmed[next] == QLatin1Char(']'))) {
        out += c;
        out += trimmed[next];
        i = next;
        continue;
      }
      out += c;
      ++depth;
      newLine();
    } else if (c == QLatin1Char('}') || c == QLatin1Char(']')) {
      --depth;
      newLine();
      out += c;
    } else if (c == QLatin1Char(',')) {
      out += c;
      newLine();
    } else if (c == QLatin1Char(':')) {
      out += QLatin1String(": ");
    } else {
      out += c;
    }
  }
  return out;
}

} // namespace quorvane
