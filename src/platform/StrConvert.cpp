/*
 * Converts text to integers, booleans and string lists and back; a failed conversion raises
 * EConvertError with the original, untrimmed text quoted, and FromCommaText reads back what
 * CommaText writes.
 */
#include "platform/StrConvert.h"

#include "platform/Exception.h"

#include <algorithm>

namespace quorvane {

int StrToInt(const QString &text) {
  bool ok = false;
  // toInt with base 10 fails on any sign of non-digits inside or after the number and on values
  // outside the int range, so only blanks around the number are accepted.
  const int value = text.trimmed().toInt(&ok, 10);
  if (!ok)
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
  return value;
}

bool StrToBool(const QString &text) {
  const QString trimmed = text.trimmed();
  if (trimmed.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
    return true;
  if (trimmed.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
    return false;
  bool ok = false;
  // The 64-bit parse lets a number too big for int still count as true instead of failing: "2"
  // gives true, "0" false.
  const qlonglong value = trimmed.toLongLong(&ok, 10);
  if (!ok)
    throw EConvertError(QStringLiteral("'%1' is not a valid boolean value").arg(text));
  return value != 0;
}

namespace {

// Every code unit up to and including the space, so all C0 control characters, acts as a
// separator.
bool IsBlankOrControl(QChar c) { return c.unicode() <= u' '; }

} // namespace

QString CommaText(const QStringList &items) {
  QStringList parts;
  parts.reserve(items.size());
  for (const QString &item : items) {
    const bool quote =
        std::any_of(item.begin(), item.end(), [](QChar c) { return IsBlankOrControl(c) || c == u'"' || c == u','; });
    if (quote)
      parts << QLatin1Char('"') + QString(item).replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"');
    else
      parts << item;
  }
  // A list of one empty item must not read back as no item.
  if (items.size() == 1 && items.front().isEmpty())
    return QStringLiteral("\"\"");
  return parts.join(QLatin1Char(','));
}

// Each item is followed by skipped blanks and at most one comma, so "a b" gives two items just as
// "a,b" does, and "a,,b" gives an empty middle item because the unquoted branch stops at once on
// the second comma.
QStringList FromCommaText(const QString &text) {
  QStringList items;
  const qsizetype n = text.size();
  qsizetype i = 0;
  auto skipBlanks = [&] {
    while (i < n && IsBlankOrControl(text[i]))
      ++i;
  };
  skipBlanks();
  while (i < n) {
    QString item;
    if (text[i] == u'"') {
      ++i;
      // A quote that is never closed runs to the end of the text, taking all of it into the item.
      while (i < n) {
        if (text[i] == u'"') {
          if (i + 1 < n && text[i + 1] == u'"') {
            item += u'"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += text[i++];
      }
    } else {
      const qsizetype start = i;
      while (i < n && !IsBlankOrControl(text[i]) && text[i] != u',')
        ++i;
      item = text.mid(start, i - start);
    }
    items << item;
    skipBlanks();
    if (i < n && text[i] == u',') {
      // Only a comma that is the very last character adds the empty item: "a, " ends in a blank
      // and yields just "a".
      if (i + 1 == n)
        items << QString();
      ++i;
      skipBlanks();
    }
  }
  return items;
}

} // namespace quorvane
