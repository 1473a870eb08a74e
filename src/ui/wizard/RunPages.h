#pragma once

#include "ui/wizard/WizardFramework.h"

#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTableWidget;

namespace quorvane {

class TConvertMiscOptions;
class TConvertRowsSelectOptions;
class TDestOptions;
class TSourceOptions;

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
