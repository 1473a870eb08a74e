#pragma once

#include "mongo/source/MongoColumnDiscovery.h"
#include "ui/WizardFramework.h"

#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QToolButton;
class QGroupBox;

namespace quorvane {

class TConvertMiscOptions;
class TConvertRowsSelectOptions;
class TDestBatchDBOptions;
class TDestOptions;
class TMongoCollectionSourceOptions;
class TMongoQuerySourceOptions;
class TNItemSourceSetOptions;
class TNToNItemMapOptions;
class TSchemaContainOptions;
class TSourceOptions;
class TTableDestOptions;
class TTableItemMapDestColumnOptions;

// Source page of a collection: the collection, _id or not, and a preview of
// its first documents.
class TMongoCollectionSourceController : public TDataConvertController {
public:
  TMongoCollectionSourceController(const TWizardContext &context, TMongoCollectionSourceOptions &options)
      : context_(context), options_(options) {}
  void InitUI() override;
  void LoadSessionOptions() override;
  void SaveSessionOptions() override;
  bool Validate() override;
  void Preview();

private:
  const TWizardContext &context_;
  TMongoCollectionSourceOptions &options_;
  TColumnDiscovery discovery_;
  QTableWidget *grdColumns = nullptr;
  QComboBox *cbbSourceCollection = nullptr;
  QCheckBox *chkIncludeMongoID = nullptr;
  QLabel *lblRows = nullptr;
  QPlainTextEdit *memJson = nullptr;
};

// Source page of a query: the query text and a preview of its result.
class TMongoQuerySourceController : public TDataConvertController {
public:
  TMongoQuerySourceController(const TWizardContext &context, TMongoQuerySourceOptions &options)
      : context_(context), options_(options) {}
  void InitUI() override;
  void LoadSessionOptions() override;
  void SaveSessionOptions() override;
  bool Validate() override;
  void ShowData();

private:
  const TWizardContext &context_;
  TMongoQuerySourceOptions &options_;
  TColumnDiscovery discovery_;
  QTableWidget *grdColumns = nullptr;
  QPlainTextEdit *edtQuery = nullptr, *memData = nullptr;
  QLabel *lblRows = nullptr;
};

// Source page of a set: which collections, ticked in a grid.
class TMongoCollectionsChoiceController : public TDataConvertController {
public:
  TMongoCollectionsChoiceController(const TWizardContext &context, TNItemSourceSetOptions &options)
      : context_(context), options_(options) {}
  void InitUI() override;
  void LoadSessionOptions() override;
  void SaveSessionOptions() override;
  bool Validate() override;
  // The ticked collections into the options.
  void TakeChosenItems() { SaveSessionOptions(); }

private:
  void TickAll(bool on);
  const TWizardContext &context_;
  TNItemSourceSetOptions &options_;
  QTableWidget *grdCollectionList = nullptr;
};

// The schema of the destination.
class TDestSchemaController : public TDataConvertController {
public:
  TDestSchemaController(const TWizardContext &context, QString &schema) : context_(context), schema_(schema) {}
  void InitUI() override;
  void LoadSessionOptions() override;
  void SaveSessionOptions() override;
  QString Schema() const;
  void SelectSchema(const QString &schema);

private:
  const TWizardContext &context_;
  QString &schema_;
  QComboBox *cbbDestSchema = nullptr;
  QLabel *lblDestSchema = nullptr;
};

// The table one item goes into: table, load type and update key, and the
// SQL-file option.
class TDestTableController : public TDataConvertController {
public:
  TDestTableController(const TWizardContext &context, TTableDestOptions &options, TSourceOptions &source)
      : context_(context), options_(options), source_(source) {}
  void InitUI() override;
  void LoadSessionOptions() override;
  void SaveSessionOptions() override;
  bool Validate() override;
  void SetSchema(const QString &schema);
  void SelectTable(const QString &name);
  // The table named like the source item, when there is one.
  bool SelectSourceTable();
  void ShowTableSql(bool count);

private:
  void FillTables();
  void FillUpdateKeys();
  void ShowUpdateKey();
  void NewTable();
  void Refresh();
  const TWizardContext &context_;
  TTableDestOptions &options_;
  TSourceOptions &source_;
  QString schema_;
  QComboBox *cbbDestTable = nullptr, *cbbLoadType = nullptr, *cbbUpdateKey = nullptr, *cbbEncoding = nullptr;
  QLabel *lblUpdateKey = nullptr;
  QCheckBox *chkSaveToSql = nullptr;
  QLineEdit *edtSqlFile = nullptr;
};

// The destination page of one item: schema, then table.
class TTableDestController : public TDataConvertController {
public:
  TTableDestController(const TWizardContext &context, TTableDestOptions &options, TSourceOptions &source);
  void SourceChanged();
  void ShowResult();
  TDestTableController &Table() { return table_; }

private:
  const TWizardContext &context_;
  TTableDestOptions &options_;
  TDestSchemaController schema_;
  TDestTableController table_;
};

// How the tables of a collections-to-tables session load.
class TDestBatchDBController : public TDataConvertController {
public:
  explicit TDestBatchDBController(TDestBatchDBOptions &options) : options_(options) {}
  void InitUI() override;
  void LoadSessionOptions() override;
  void SaveSessionOptions() override;

private:
  TDestBatchDBOptions &options_;
  QGroupBox *rgConvertType = nullptr;
};

// The destination page of a collections-to-tables session: schema and load
// type.
class TSchemaContainController : public TDataConvertController {
public:
  TSchemaContainController(const TWizardContext &context, TSchemaContainOptions &options);

private:
  TDestSchemaController schema_;
  TDestBatchDBController batch_;
};

// The field map: which source column goes to which destination field, with
// its date format and NULLIF text.
class TTableFieldMapController : public TDataConvertController {
public:
  enum Column { colInclude, colSource, colDest, colDateFormat, colNullIf };
  TTableFieldMapController(TSourceOptions &source, TTableDestOptions &dest) : source_(source), dest_(dest) {}
  void InitUI() override;
  void LoadSessionOptions() override;
  void SaveSessionOptions() override;
  bool Validate() override;
  // New rows from the source's columns.
  void SourceChanged();
  // New destination choices, proposed where a row has none.
  void DestChanged();
  // The proposed destination of a source column name: its cleaned name.
  static QString ProposedName(const QString &sourceName);

private:
  void FillRows();
  void FillDestChoices();
  void Propose();
  void ProposeDateFormat(int row);
  void ShowGrid();
  QString DestAt(int row) const;
  bool Included(int row) const;
  TSourceOptions &source_;
  TTableDestOptions &dest_;
  QCheckBox *cbMapColumns = nullptr;
  QTableWidget *grdFields = nullptr;
  QPushButton *btnSelectAll = nullptr, *btnSelectNone = nullptr;
};

// The item map of collections to tables: which table each collection goes
// to, and each one's field map.
class TNToNItemMapController : public TDataConvertController {
public:
  enum Column { colInclude, colSource, colDest, colFields };
  TNToNItemMapController(const TWizardContext &context, TNToNItemMapOptions &options, TNItemSourceSetOptions &source,
                         TSchemaContainOptions &container);
  void InitUI() override;
  void LoadSessionOptions() override;
  void SaveSessionOptions() override;
  bool Validate() override;
  void SourceChanged();
  void DestChanged();
  // Opens the "Map Fields" dialog of a row.
  void EditFields(int row);

private:
  void FillRows();
  const TWizardContext &context_;
  TNToNItemMapOptions &options_;
  TNItemSourceSetOptions &source_;
  TSchemaContainOptions &container_;
  TTableItemMapDestColumnOptions *destColumn_;
  QStringList tables_;
  QTableWidget *grdTables = nullptr;
};

// The sample rows under the destination field names.
class TGridPreviewController : public TDataConvertController {
public:
  TGridPreviewController(TSourceOptions &source, TDestOptions &dest) : source_(source), dest_(dest) {}
  void InitUI() override;
  void LoadSessionOptions() override;
  void SourceChanged();
  void FieldMapChanged();

private:
  void FillRows();
  void FillHeaders();
  void HideColumns();
  void Widen(int column, const QString &text);
  TSourceOptions &source_;
  TDestOptions &dest_;
  QTableWidget *grdPreview = nullptr;
};

// All rows or a part of them.
class TConvertRowsSelectController : public TDataConvertController {
public:
  explicit TConvertRowsSelectController(TConvertRowsSelectOptions &options) : options_(options) {}
  void InitUI() override;
  void LoadSessionOptions() override;
  void SaveSessionOptions() override;
  void Reset();

private:
  void ShowPart(bool on);
  TConvertRowsSelectOptions &options_;
  QComboBox *cbbConvertRows = nullptr;
  QSpinBox *edtConvertRows = nullptr, *edtSkipRows = nullptr;
  QLabel *lblSkipRows = nullptr;
};

// The error limit and the log file.
class TConvertMiscController : public TDataConvertController {
public:
  explicit TConvertMiscController(TConvertMiscOptions &options) : options_(options) {}
  void InitUI() override;
  void LoadSessionOptions() override;
  void SaveSessionOptions() override;
  // Sets the log file after checking it can be written there; clears it
  // with a message when not.
  void SetLogFile(const QString &name);
  // "<application data>/Quorvane/yyyymmdd.log".
  static QString DefaultLogFile();

private:
  TConvertMiscOptions &options_;
  QSpinBox *edtErrorsToAllow = nullptr;
  QLineEdit *edtLogFile = nullptr;
};

} // namespace quorvane
