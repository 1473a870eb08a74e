#pragma once

#include "engine/ConvertOptions.h"
#include "engine/ItemMap.h"
#include "mongo/source/MongoColumnDiscovery.h"

#include <QString>
#include <QStringList>

namespace quorvane {

class TMongoReader;

// A MongoDB source: its reader comes from the MongoDB conversion factory;
// the columns a session names are read by name whether or not the first
// document has them, and every field becomes a column typed from the sample.
class TMongoSourceOptions : public TSourceOptions {
public:
  void CreateReader() override;
  void ConfigReaderForSample() override;
  void RefreshStruct() override;
  TValueProfile ProfileOf(const QString &name) const override { return typeDiscovery_.ProfileOf(name); }
  void SetValueRules(bool exact, const QString &drift) override;
  bool ReadsAhead() const override { return true; }
  // The fields a larger sample found (the source pages' discovery, in the
  // order first seen): they are read by name with the session's own.
  TColumnDiscovery Discovery;

protected:
  TMongoReader &MongoReader();
  // What a larger sample reads: the collection, or the query's text.
  virtual QString DiscoverySource() const = 0;
  virtual bool IsQuerySource() const = 0;
  virtual bool IncludesMongoID() const { return false; }

private:
  // The sample of the item of the moment that a made table's columns and
  // types come from: the windows' discovery when it is of this item alone.
  TColumnDiscovery typeDiscovery_;
};

// One collection read whole.
class TMongoCollectionSourceOptions : public TMongoSourceOptions {
public:
  QString SourceCollection;
  bool IncludeMongoID = false;

  void SaveToFile(const QString &fileName, const QString &section) override;
  void LoadFromFile(const QString &fileName, const QString &section) override;
  bool Equals(const TDataConvertModel &other) const override;
  void ConfigReader() override;
  QString SourceDescription() const override { return SourceCollection.trimmed(); }
  QString DiscoverySource() const override { return SourceCollection.trimmed(); }
  bool IsQuerySource() const override { return false; }
  bool IncludesMongoID() const override { return IncludeMongoID; }
  QString SourceItemName() const override { return SourceCollection.trimmed(); }
  void SetSourceItem(const QString &name) override;

  void SetSourceCollection(const QString &name);
};

// The documents a query string returns.
class TMongoQuerySourceOptions : public TMongoSourceOptions {
public:
  QString Query;

  void SaveToFile(const QString &fileName, const QString &section) override;
  void LoadFromFile(const QString &fileName, const QString &section) override;
  bool Equals(const TDataConvertModel &other) const override;
  void ConfigReader() override;
  QString SourceDescription() const override;
  // The query's collection name.
  QString SourceItemName() const override;
  void SetSourceItem(const QString &name) override;
  QString DiscoverySource() const override { return Query; }
  bool IsQuerySource() const override { return true; }

  void SetQuery(const QString &text);
  // The collection a query reads: the text before ".find" without a leading
  // "db.", or "data" when there is none.
  static QString QueryCollectionName(const QString &query);
};

// The collections chosen for a set source.
class TSourceItemsOptions : public TDataConvertModel {
public:
  QStringList SelectedItems;

  void SaveToFile(const QString &fileName, const QString &section) override;
  // Reads SelectedItems, or when it gives no name the older keys Tables,
  // Collections and TableMaps in this order.
  void LoadFromFile(const QString &fileName, const QString &section) override;
  bool Equals(const TDataConvertModel &other) const override;
  void SetItems(const QStringList &items) { SelectedItems = items; }
};

// The collections a set session converts, in order.
class TMongoCollectionsChoiceOptions : public TSourceSetChoiceOptions {
public:
  TSourceItemsOptions ItemsOptions;

  void SaveToFile(const QString &fileName, const QString &section) override {
    ItemsOptions.SaveToFile(fileName, section);
  }
  void LoadFromFile(const QString &fileName, const QString &section) override {
    ItemsOptions.LoadFromFile(fileName, section);
  }
  bool Equals(const TDataConvertModel &other) const override;
  QStringList Items() const override { return ItemsOptions.SelectedItems; }
  // The collection source options read collection index.
  void ConfigItem(TSourceOptions &options, int index) const override;
  // The database of the MongoDB connection.
  QString ContainerName() const override;
};

// The source side of a collections-to-tables map: the key "Collections"
// holds the items' names, each loaded as a checked item.
class TMongoCollectionItemMapSourceColumnOptions : public TItemMapSourceColumnOptions {
public:
  void SaveToFile(const QString &fileName, const QString &section) override;
  void LoadFromFile(const QString &fileName, const QString &section) override;
};

} // namespace quorvane
