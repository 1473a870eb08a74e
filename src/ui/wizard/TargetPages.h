#pragma once

#include "ui/wizard/WizardFramework.h"

#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QGroupBox;

namespace quorvane {

class TConvertMiscOptions;
class TDestBatchDBOptions;
class TSchemaContainOptions;
class TSourceOptions;
class TTableDestOptions;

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

// The "Exact Types For New Tables" check box of the target and
// collections-to-tables pages: the session's Types=, which the source's
// proposals for a new table follow at once.
class TExactTypesController : public TDataConvertController {
public:
  TExactTypesController(TConvertMiscOptions &misc, TSourceOptions &source) : misc_(misc), source_(source) {}
  void InitUI() override;
  void LoadSessionOptions() override;
  void SaveSessionOptions() override;

private:
  TConvertMiscOptions &misc_;
  TSourceOptions &source_;
  QCheckBox *cbExactTypes = nullptr;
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

} // namespace quorvane
