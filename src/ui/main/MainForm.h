#pragma once

#include "ui/widgets/BackgroundTask.h"
#include "ui/wizard/WizardFramework.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>

#include <memory>

class QAction;
class QMenu;
class QTabBar;

namespace quorvane {

class TBrimlet;
class TConvertWizard;
class TBrimletLogonForm;
class TDBObjectView;
class TMDIPager;
class TMemoryLogAppender;
class TMongoObjectView;
class TMongoQueryForm;
class TSqlForm;
class TStartTaskDlg;

// The main window: logs on to both servers, shows both catalogues as trees,
// hosts the query windows as tabs, and opens saved sessions.
class TMainForm : public QMainWindow {
  Q_OBJECT

public:
  explicit TMainForm(TBrimlet &app, QWidget *parent = nullptr);
  ~TMainForm() override;

  // Shows the logon dialog; the window logs on when both sides are
  // connected when it closes.
  void Logon();
  void Logoff();
  bool LoggedOn() const { return loggedOn_; }
  TBrimletLogonForm &LogonForm() const { return *logonForm_; }
  TMDIPager &Pager() const { return *pager_; }
  TMongoObjectView &MongoObjectView() const { return *mongoView_; }
  TDBObjectView &DBObjectView() const { return *dbView_; }

  TMongoQueryForm *NewMongoQuery();
  TMongoQueryForm *ViewCollectionData(const QString &query);
  TSqlForm *NewSqlQuery();
  TSqlForm *OpenSqlFile(const QString &fileName);
  TSqlForm *ViewTableData(const QString &sql);
  // Opens a session file of any kind in its wizard, on the summary step.
  TConvertWizard *OpenSession(const QString &fileName);
  // A new session of the kind ("MongoCollectionToTable", ...) in its wizard.
  TConvertWizard *NewWizard(const QString &convertType);
  // "Start a task - Quorvane" (modeless; the one already open is raised);
  // none while logged off.
  TStartTaskDlg *ShowStartTask();
  // The program the scripts of "Create Batch File" start; empty: this one.
  QString ScriptExecutable;
  // "Create Batch File", for a session file or with empty names.
  bool CreateBatchFile(const QString &sessionFile);
  // The provider name of the destination ("SQL Server").
  QString ProviderName() const;

signals:
  void LoggedOnChanged(bool loggedOn);

protected:
  void showEvent(QShowEvent *event) override;
  void closeEvent(QCloseEvent *event) override;

private:
  void CreateActions();
  // A new query window of each side as a tab with the caption.
  TMongoQueryForm *OpenMongoQuery(const QString &caption);
  TSqlForm *OpenSqlForm(const QString &caption);
  TWizardContext WizardContext();
  TConvertWizard *StartWizard(const QString &convertType);
  // Closes every wizard; false when one keeps a run going.
  bool CloseWizards();
  void AfterLogonDialog();
  void SetLoggedOn(bool on);
  void OpenSessionOfKind(const QString &defaultExtension, const QString &filter);
  void OpenSessionOfKind(const QString &convertType);
  void ViewSelectedCollection();
  void ViewSelectedTable();
  void EditCommand(const char *slot);
  void ShowDatabaseInformation();
  QAction *Act(const char *name) const;
  QString TargetCaption(const QString &text) const;

  TBrimlet &app_;
  TBrimletLogonForm *logonForm_ = nullptr;
  TMDIPager *pager_ = nullptr;
  QTabBar *tcChildren = nullptr;
  TMongoObjectView *mongoView_ = nullptr;
  TDBObjectView *dbView_ = nullptr;
  QMenu *pmMongoTree = nullptr;
  QMenu *pmDBTree = nullptr;
  QList<QPointer<TConvertWizard>> wizards_;
  QPointer<TStartTaskDlg> startTask_;
  std::unique_ptr<TMemoryLogAppender> debugLog_;
  TBackgroundTask infoTask_;
  bool loggedOn_ = false;
  bool shown_ = false;
  bool launchShown_ = false;
};

} // namespace quorvane
