/*
 * Implements the item-map helpers: cleaning item names, reading and resetting a map's item list,
 * pairing source names with destination columns, making unique column names, and turning a field
 * map into text and back. The item-list classes hold only a pointer given by SetItems, so each
 * method here does nothing or returns empty until that pointer is set. ToString and FromString
 * share one rule: the k-th selected source index owns the k-th destination field.
 */
#include "engine/ItemMap.h"

#include "engine/ConvertOptions.h"
#include "platform/Exception.h"
#include "platform/StrConvert.h"

namespace quorvane {

namespace {

QString Flag(bool value) { return value ? QStringLiteral("-1") : QStringLiteral("0"); }

} // namespace

QString TDestSetContainOptions::CleanItemName(QString name) {
  name.replace(QLatin1Char('\\'), QLatin1Char('_'));
  name.replace(QLatin1Char('/'), QLatin1Char('_'));
  return name;
}

QStringList TItemMapSourceColumnOptions::SourceNames() const {
  QStringList names;
  if (items_)
    for (const TItemMapItem &item : *items_)
      names << item.SourceName;
  return names;
}

// Without a list this is a no-op; with one, every earlier item and its destination is dropped.
void TItemMapSourceColumnOptions::ResetItems(const QStringList &names) {
  if (!items_)
    return;
  items_->clear();
  for (const QString &name : names)
    items_->push_back({true, name, QString()});
}

// Only IncludeAllSourceItems is compared, not the item list, and the other object must itself be a
// TItemMapSourceColumnOptions.
bool TItemMapSourceColumnOptions::Equals(const TDataConvertModel &other) const {
  const auto *o = dynamic_cast<const TItemMapSourceColumnOptions *>(&other);
  return o && IncludeAllSourceItems == o->IncludeAllSourceItems;
}

// A negative or too-large index, or an unset list, gives an empty name.
QString TItemMapDestColumnOptions::DestNameAt(int index) const {
  if (!items_ || index < 0 || index >= static_cast<int>(items_->size()))
    return {};
  return (*items_)[static_cast<size_t>(index)].DestName;
}

TColumnPairs PairColumnsByName(const QStringList &sourceNames, const QStringList &columns,
                               const std::function<QString(const QString &)> &alias) {
  TColumnPairs pairs;
  // free returns the first column matching the name that no earlier source name has taken, so each
  // column is paired at most once; the taken check is case-sensitive.
  const auto free = [&](const QString &name, Qt::CaseSensitivity cs) -> qsizetype {
    for (qsizetype i = 0; i < columns.size(); ++i)
      if (columns[i].compare(name, cs) == 0 && !pairs.Columns.contains(columns[i]))
        return i;
    return -1;
  };
  for (const QString &name : sourceNames) {
    // Example: with sources "ID" then "id" and the single column "id", "ID" takes "id" on the
    // case-insensitive pass, so "id" finds nothing free and is skipped.
    qsizetype at = free(name, Qt::CaseSensitive);
    if (at < 0)
      at = free(name, Qt::CaseInsensitive);
    if (at < 0 && alias)
      at = free(alias(name), Qt::CaseInsensitive);
    // Unmatched names are left out of both lists, which keeps SourceNames and Columns the same
    // length and aligned.
    if (at < 0)
      continue;
    pairs.SourceNames << name;
    pairs.Columns << columns[at];
  }
  return pairs;
}

QStringList UniqueColumnNames(const QStringList &sourceNames, const std::function<QString(const QString &)> &clean,
                              int maxLength) {
  QStringList columns;
  for (const QString &name : sourceNames) {
    const QString cleaned = clean(name);
    QString column = cleaned;
    // The counter fits within the longest name the database takes.
    const QString stem = maxLength > 4 && cleaned.size() > maxLength - 4 ? cleaned.left(maxLength - 4) : cleaned;
    // Clashes are found with letter case ignored, and the counter runs from 001 up to 999.
    for (int counter = 1; columns.contains(column, Qt::CaseInsensitive) && counter <= 999; ++counter)
      column = stem + QStringLiteral("_%1").arg(counter, 3, 10, QLatin1Char('0'));
    columns << column;
  }
  return columns;
}

QString TFieldsMapStringTranslator::ToString(const TSourceOptions &source, const TDestOptions &dest) {
  QStringList entries;
  // Every origin column gets an entry, not only the selected ones; SelectedIndexes holds column
  // numbers as strings.
  for (int i = 0; i < source.OriginColumnCount(); ++i) {
    const qsizetype k = source.SelectedIndexes.indexOf(QString::number(i));
    const QString sourceName = source.OriginNames[i];
    // An unselected column, or one selected beyond the destination fields, is written as
    // "0;name;;;0".
    if (k < 0 || k >= dest.FieldNames.size()) {
      entries << QStringList({Flag(false), sourceName, QString(), QString(), Flag(false)}).join(QLatin1Char(';'));
      continue;
    }
    const QString field = dest.FieldNames[k];
    entries << QStringList({Flag(true), sourceName, field, dest.DateFormats.Value(field),
                            Flag(dest.FlaggedFields.contains(field))})
                   .join(QLatin1Char(';'));
  }
  return entries.join(QLatin1Char('|'));
}

// The selection and fields are cleared first, so the text replaces the whole map. Entry position i
// becomes the selected column number, so empty entries still advance i.
void TFieldsMapStringTranslator::FromString(const QString &text, TSourceOptions &source, TDestOptions &dest) {
  source.SelectedIndexes.clear();
  source.SelectedNames.clear();
  dest.ClearFields();
  const QStringList entries = text.trimmed().split(QLatin1Char('|'));
  for (int i = 0; i < entries.size(); ++i) {
    const QString entry = entries[i].trimmed();
    if (entry.isEmpty())
      continue;
    const QStringList parts = entry.split(QLatin1Char(';'));
    // parts[0] always exists because split returns at least one part; unselected entries add
    // nothing.
    if (!StrToBool(parts[0]))
      continue;
    if (parts.size() < 3)
      throw Exception(QStringLiteral("The field map entry \"%1\" names no destination field").arg(entry));
    source.SelectedIndexes << QString::number(i);
    source.SelectedNames << parts[1];
    // A missing date format reads as empty through value(3); the flag needs a fifth part.
    dest.AddField({parts[2], parts.value(3), QString(), parts.size() > 4 && StrToBool(parts[4])});
  }
}

} // namespace quorvane
