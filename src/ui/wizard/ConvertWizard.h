#pragma once

#include "session/SessionExecutor.h"
#include "ui/dialogs/SessionDialogs.h"
#include "ui/widgets/BackgroundTask.h"
#include "ui/wizard/WizardDlg.h"
#include "ui/wizard/WizardFramework.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

namespace quorvane {

class TBatchOutputer;
class TConvertMiscController;
class TExactTypesController;
class TConvertRowsSelectController;
class TConvertSession;
class TConvertSessionObjectFactory;
class TGridPreviewController;
class TGUIProgressMonitor;
class TMongoCollectionsChoiceController;
class TNToNItemMapController;
class TProgressConvertOutputer;
class TSchemaContainOptions;
class TTableDestController;
class TTableFieldMapController;

// A conversion session edited page by page: source, target, (item map),
// summary, convert. The pages are modeless windows shown one at a time; the
// wizard ends when one of them closes.
class TConvertWizard : public QObject {
  Q_OBJECT

public:
  ~TConvertWizard() override;

  // A new session of the kind.
  void Run();
  // Loads the session file and shows its summary; false (after a message)
  // when it cannot be read.
  bool OpenSession(const QString &fileName);

  TConvertSession &Session() const { return *session_; }
  const std::vector<TWizardDlg *> &Pages() const { return pages_; }
  TWizardDlg *CurrentPage() const;
  TWizardDlg *SourcePage() const { return sourcePage_; }
  TWizardDlg *DestPage() const { return destPage_; }
  TWizardDlg *MapPage() const { return mapPage_; }
  TSummaryDlg *SummaryPage() const { return summaryPage_; }
  TConvertDlg *ConvertPage() const { return convertPage_; }
  bool Busy() const { return task_.Busy(); }
  const TRunResult &Result() const { return result_; }
  // Closes every page; false when the user keeps a run going.
  bool Close();

  // Makes the wizard of the session kind ("MongoCollectionToTable", ...).
  static TConvertWizard *New(TConvertSessionObjectFactory &factory, const QString &convertType,
                             const TWizardContext &context, QWidget *parent);

signals:
  void Finished();

protected:
  TConvertWizard(TConvertSessionObjectFactory &factory, const QString &convertType, const TWizardContext &context,
                 QWidget *parent);

  virtual void CreateSourcePages() = 0;
  virtual void CreateMapPage() {}
  virtual TWizardSteps StepCaptions() const = 0;
  virtual void AfterSessionCreated() {}
  virtual void DestNext() = 0;
  virtual void SourceNext() = 0;
  // The destination shown by View.
  virtual void ShowResult();

  TWizardDlg *NewPage(QWidget *content);
  void Show(TWizardDlg *page, TWizardDlg *from);
  void ShowSummary(TWizardDlg *from);
  // A step's error in a message box.
  void Failed(const std::exception &e);
  // The schema holding the tables of a collections-to-tables session.
  TSchemaContainOptions &SchemaContainer() const;

  TConvertSessionObjectFactory &factory_;
  TWizardContext context_;
  QWidget *parent_;
  std::unique_ptr<TConvertSession> session_;
  std::vector<TWizardDlg *> pages_;
  TWizardDlg *sourcePage_ = nullptr, *destPage_ = nullptr, *mapPage_ = nullptr;
  TSummaryDlg *summaryPage_ = nullptr;
  TConvertDlg *convertPage_ = nullptr;

  // The controllers of the pages, in the order they load and save.
  std::unique_ptr<TDataConvertController> sourceSet_;
  std::unique_ptr<TDataConvertController> destSet_;
  std::unique_ptr<TNToNItemMapController> itemMap_;
  std::unique_ptr<TTableFieldMapController> fieldMap_;
  std::unique_ptr<TGridPreviewController> preview_;
  std::unique_ptr<TConvertRowsSelectController> rowsSelect_;
  std::unique_ptr<TConvertMiscController> misc_;
  std::unique_ptr<TExactTypesController> exactTypes_;
  TConvertSessionFormMapper mapper_;
  // What the source page last handed on: the others refresh when it changes.
  QString notifiedSource_;

  void NotifySourceChanged();

private:
  void Build();
  void GoBack(TWizardDlg *page);
  void CloseOthers(TWizardDlg *closing);
  void GoToConvert();
  void Stop();
  void SaveSession();
  // Whether the wizard may close: a run asks first, a changed session is
  // offered for saving.
  bool QueryClose();
  bool MayClose();

  std::unique_ptr<TConvertSessionExecutor> executor_;
  std::unique_ptr<TProgressConvertOutputer> outputer_;
  std::unique_ptr<TBatchOutputer> batch_;
  TBackgroundTask task_;
  TSessionManager sessionManager_;
  std::unique_ptr<TConvertSessionSaveLoadAgent> agent_;
  TRunResult result_;
  bool closing_ = false;
  bool finished_ = false;
  QString convertType_;
};

// Collection to table, query to table.
class T1To1Wizard : public TConvertWizard {
  Q_OBJECT

public:
  using TConvertWizard::TConvertWizard;

protected:
  void CreateSourcePages() override;
  TWizardSteps StepCaptions() const override;
  void DestNext() override;
  void SourceNext() override;
};

// Similar collections into one table.
class TNTo1Wizard : public T1To1Wizard {
  Q_OBJECT

public:
  using T1To1Wizard::T1To1Wizard;

protected:
  void CreateSourcePages() override;
  TWizardSteps StepCaptions() const override;
  void AfterSessionCreated() override;
  void SourceNext() override;
};

// Collections into tables of their own.
class TNToNWizard : public TNTo1Wizard {
  Q_OBJECT

public:
  using TNTo1Wizard::TNTo1Wizard;

protected:
  void CreateMapPage() override;
  TWizardSteps StepCaptions() const override;
  void AfterSessionCreated() override {}
  void DestNext() override;
  void ShowResult() override;
};

} // namespace quorvane
