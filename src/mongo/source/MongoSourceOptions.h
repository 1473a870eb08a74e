#pragma once

#include "engine/ConvertOptions.h"

#include <QString>
#include <QStringList>

namespace quorvane {

class TMongoReader;

// One collection read whole.
class TMongoCollectionSourceOptions : public TSourceOptions {
public:
  QString SourceCollection;
  bool IncludeMongoID = false;

  void SaveToFile(const QString &fileName, const QString &section) override;
  void LoadFromFile(const QString &fileName, const QString &section) override;
  bool Equals(const TDataConvertModel &other) const override;
  void CreateReader() override;
  void ConfigReader() override;
  void ConfigReaderForSample() override;
  void RefreshStruct() override;
  QString SourceDescription() const override { return SourceCollection.trimmed(); }
  QString SourceItemName() const override { return SourceCollection.trimmed(); }
  void SetSourceItem(const QString &name) override;

  void SetSourceCollection(const QString &name);

private:
  TMongoReader *reader_ = nullptr;
};

// The documents a query string returns.
class TMongoQuerySourceOptions : public TSourceOptions {
public:
  QString Query;

  void SaveToFile(const QString &fileName, const QString &section) override;
  void LoadFromFile(const QString &fileName, const QString &section) override;
  bool Equals(const TDataConvertModel &other) const override;
  void CreateReader() override;
  void ConfigReader() override;
  void ConfigReaderForSample() override;
  void RefreshStruct() override;
  QString SourceDescription() const override;
  // The query's collection name.
  QString SourceItemName() const override;
  void SetSourceItem(const QString &name) override;

  void SetQuery(const QString &text);
  // The collection a query reads: the text before ".find" without a leading
  // "db.", or "data" when there is none.
  static QString QueryCollectionName(const QString &query);

private:
  TMongoReader *reader_ = nullptr;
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

} // namespace quorvane
