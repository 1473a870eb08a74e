#pragma once

#include "ui/wizard/WizardFramework.h"

#include <QString>
#include <QStringList>

class QCheckBox;
class QPushButton;
class QTableWidget;

namespace quorvane {

class TNItemSourceSetOptions;
class TNToNItemMapOptions;
class TChoiceDelegate;
class TSchemaContainOptions;
class TSourceOptions;
class TTableDestOptions;
class TTableItemMapDestColumnOptions;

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
  // The source's sample was read again: the date formats proposed from it
  // are proposed anew.
  void SampleChanged();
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
  TChoiceDelegate *destChoices_ = nullptr, *formatChoices_ = nullptr;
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
  TChoiceDelegate *tableChoices_ = nullptr;
};

} // namespace quorvane
