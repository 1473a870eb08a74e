#pragma once

#include "engine/DataConvertModel.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace quorvane {

class TDestOptions;
class TSourceOptions;

// The source items chosen for a set: which names, in which order, and how
// the one source options object is pointed at one of them.
class TSourceSetChoiceOptions : public TDataConvertModel {
public:
  virtual QStringList Items() const = 0;
  int Count() const { return static_cast<int>(Items().size()); }
  QString FirstItemName() const { return Items().value(0); }
  int IndexOf(const QString &name) const { return static_cast<int>(Items().indexOf(name)); }
  // Points the source options at item index.
  virtual void ConfigItem(TSourceOptions &options, int index) const = 0;
  // What holds the items (the database of the collections).
  virtual QString ContainerName() const { return {}; }
  virtual void AfterAll(const QStringList &succeeded) { Q_UNUSED(succeeded); }
  // The destination a source item goes to when the map names none.
  virtual QString DefaultDestName(const QString &sourceName) const { return sourceName; }
};

// What holds the destination items of a set (the schema of the tables) and
// how the one destination options object is pointed at one of them.
class TDestSetContainOptions : public TDataConvertModel {
public:
  virtual void ConfigureItem(TDestOptions &options, const QString &itemName) = 0;
  virtual QString Description() const = 0;
  // An item name as the destination can hold it: "\" and "/" become "_".
  static QString CleanItemName(QString name);
};

// One line of a many-to-many map: whether it runs, its source and its
// destination.
struct TItemMapItem {
  bool Checked = true;
  QString SourceName;
  QString DestName;
  bool operator==(const TItemMapItem &) const = default;
};
using TItemMapItems = std::vector<TItemMapItem>;

// The source side of a many-to-many map, over the map's item list.
class TItemMapSourceColumnOptions : public TDataConvertModel {
public:
  bool IncludeAllSourceItems = true;
  void SetItems(TItemMapItems *items) { items_ = items; }
  QStringList SourceNames() const;
  // The list becomes one checked item per name (destinations left empty).
  void ResetItems(const QStringList &names);
  bool Equals(const TDataConvertModel &other) const override;

protected:
  TItemMapItems *items_ = nullptr;
};

// The destination side of a many-to-many map: it resolves an item's
// destination (creating it when missing) and gives the pair its field map.
class TItemMapDestColumnOptions : public TDataConvertModel {
public:
  void SetItems(TItemMapItems *items) { items_ = items; }
  // The options of the current pair and what holds the destinations.
  void SetPair(TSourceOptions *source, TDestOptions *dest, TDestSetContainOptions *container) {
    source_ = source;
    dest_ = dest;
    container_ = container;
  }
  // The name to use for a destination; it may create it.
  virtual QString ResolveDest(const QString &name) { return name; }
  // Gives the current pair the field map of source item name.
  virtual void ConfigureItem(const QString &sourceName) { Q_UNUSED(sourceName); }
  virtual void AfterItem() {}
  QString DestNameAt(int index) const;

protected:
  TItemMapItems *items_ = nullptr;
  TSourceOptions *source_ = nullptr;
  TDestOptions *dest_ = nullptr;
  TDestSetContainOptions *container_ = nullptr;
};

// Source columns paired with the destination columns of the same name (the
// same spelling first, then letter case ignored; `alias` gives a second name
// to try, such as the cleaned one a made table has), in source order, each
// column taken once.
struct TColumnPairs {
  QStringList SourceNames;
  QStringList Columns;
};
TColumnPairs PairColumnsByName(const QStringList &sourceNames, const QStringList &columns,
                               const std::function<QString(const QString &)> &alias = {});

// The column a made table has for each source field: its cleaned name, with
// "_" and a three-digit counter when an earlier field has taken that name
// (letter case ignored, as most databases compare column names).
QStringList UniqueColumnNames(const QStringList &sourceNames, const std::function<QString(const QString &)> &clean,
                              int maxLength = 0);

// A field map as text: one entry per source column in source order, joined
// by "|", each "selected;source;destination;date format;flag" with flags
// "-1" and "0". The k-th destination field belongs to the k-th selected
// column, both ways.
class TFieldsMapStringTranslator {
public:
  static QString ToString(const TSourceOptions &source, const TDestOptions &dest);
  static void FromString(const QString &text, TSourceOptions &source, TDestOptions &dest);
};

} // namespace quorvane
