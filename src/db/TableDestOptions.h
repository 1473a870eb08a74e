#pragma once

#include "engine/ConvertOptions.h"

#include <QHash>
#include <QString>

#include <memory>

namespace quorvane {

class TDBTableStruct;
class TSqlWriter;
class TUniDBWriter;

// The table one item writes into, how rows land there (load type and update
// key), optionally a SQL script file written instead, and the field map's
// destination side. The database writer and the table structure use the
// destination factories of the global stores.
class TTableDestOptions : public TDestOptions {
public:
  TTableDestOptions();
  ~TTableDestOptions() override;

  QString Schema;
  QString DestTable;
  QString LoadType = QStringLiteral("Append");
  QString UpdateKey;
  // "Bulk=off" in the session: rows go in through statements, never the
  // destination's bulk interface.
  bool BulkLoad = true;
  bool SaveToSql = false;
  QString SaveToSqlFile;
  QString SqlToSqlEncoding;

  void SaveToFile(const QString &fileName, const QString &section) override;
  // A field list that cannot be read raises "TTableDestOptions.LoadFromFile,
  // Parse Fields Error."
  void LoadFromFile(const QString &fileName, const QString &section) override;
  bool CreateIfMissing(TSourceOptions &source) override;
  bool Equals(const TDataConvertModel &other) const override;
  // Reads the table from the database and gives it the field map.
  void PrepareConvert() override;
  void Describe(QString &text) const override;
  void FreeWriter() override;
  void SelectWriter() override;
  void RefreshAfterNTo1First(const QStringList &) override {}
  bool ShouldConvert() const override;
  QString DestDescription() const override;
  QString DestItemName() const override { return DestTable.trimmed(); }
  void FillDefaultDateFormats() override;
  QStringList DestColumns() const override;
  QString CleanedColumnName(const QString &name) const override;
  void SetRunFields(const QStringList &fields) override;

  TDBTableStruct &TableStruct();
  // Whether the load type finds its rows by an update key ("Update",
  // "Upsert").
  static bool KeyedLoadType(const QString &loadType) {
    return loadType == QLatin1String("Update") || loadType == QLatin1String("Upsert");
  }
  // What the destination page says before a session can run, empty when
  // the options are complete: "select table name", "select load type",
  // "select update key", "enter SQL file name".
  QString CheckText() const;

private:
  std::unique_ptr<TDBTableStruct> tableStruct_;
  // A field entry's type and the parts after its NULLIF text, as the file
  // held them, written back as they were: a type this program does not know
  // (or one from a newer release) is not lost by saving the session again.
  TNameValues writtenTypes_;
  QHash<QString, QStringList> writtenExtras_;
  std::unique_ptr<TUniDBWriter> dbWriter_;
  std::unique_ptr<TSqlWriter> sqlWriter_;
};

} // namespace quorvane
