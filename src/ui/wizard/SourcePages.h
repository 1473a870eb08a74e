#pragma once

#include "mongo/source/MongoColumnDiscovery.h"
#include "ui/wizard/WizardFramework.h"

#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QTableWidget;

namespace quorvane {

class TMongoCollectionSourceOptions;
class TMongoQuerySourceOptions;
class TNItemSourceSetOptions;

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

} // namespace quorvane
