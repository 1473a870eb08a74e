/*
 * Drives the conversion wizard. New picks a one-to-one, many-to-one or many-to-many shape from the
 * convert type. Build makes the session, the pages and their controllers, adds the controllers to
 * the mapper and wires the navigation. The pages lead from source to target (and item map for
 * many-to-many) to summary and run. GoToConvert saves the controllers into the session and runs
 * the executor on a background task with connections of its own. Closing any page closes the
 * others and emits Finished once; a running conversion is stopped and waited for first.
 */
#include "ui/wizard/ConvertWizard.h"

#include "app/ConfigIni.h"
#include "app/Log.h"
#include "app/Logger.h"
#include "db/DBDictionary.h"
#include "db/DBObjectFactory.h"
#include "db/TableDestOptions.h"
#include "db/TableSetOptions.h"
#include "engine/ConvertOptions.h"
#include "engine/Outputers.h"
#include "main/RunConnections.h"
#include "mongo/source/MongoColumnDiscovery.h"
#include "mongo/source/MongoSourceOptions.h"
#include "session/ConvertSession.h"
#include "session/SessionObjectFactory.h"
#include "ui/dialogs/Dialogs.h"
#include "ui/widgets/UiPackage.h"
#include "ui/wizard/MappingPages.h"
#include "ui/wizard/ProgressConvertOutputer.h"
#include "ui/wizard/RunPages.h"
#include "ui/wizard/SourcePages.h"
#include "ui/wizard/TargetPages.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <mutex>

#include "ui_ItemMapDlg.h"
#include "ui_OpenMongoCollectionDlg.h"
#include "ui_OpenMongoQueryDlg.h"
#include "ui_OutputAllDlg.h"
#include "ui_OutputDlg.h"
#include "ui_PreviewSummaryDlg.h"
#include "ui_SchemaContainDlg.h"
#include "ui_SourceMongoCollectionListDlg.h"
#include "ui_TableDestDlg.h"

namespace quorvane {

namespace {

// The designer form object is temporary; only the widgets it built into content remain.
template <class Form> QWidget *MakeContent() {
  auto *content = new QWidget;
  Form().setupUi(content);
  return content;
}

// One row per item of a many-item run in "grdTables": source, status,
// records, destination. Called on the run's thread; the grid changes on the
// GUI thread.
class TGridBatchOutputer : public TBatchOutputer {
public:
  explicit TGridBatchOutputer(QTableWidget *grid) : grid_(grid) {}
  // A new row is added at the end; the Item* calls after it fill that last row, so they always go
  // to the item begun most recently.
  void BeginItem(const QString &sourceName) override {
    Post([sourceName](QTableWidget &grid) {
      const int row = grid.rowCount();
      grid.insertRow(row);
      grid.setItem(row, 0, new QTableWidgetItem(sourceName));
    });
  }
  void ItemStatus(const QString &word) override { SetLast(1, word); }
  void ItemRecords(int records) override { SetLast(2, QString::number(records)); }
  void ItemDest(const QString &destName) override { SetLast(3, destName); }
  void BeginBatch() override {
    // Clears the rows of an earlier run.
    Post([](QTableWidget &grid) { grid.setRowCount(0); });
  }
  // Counts, totals and notices have no place in the grid and are dropped.
  void SetItemCount(int) override {}
  void EndBatch(int) override {}
  void ShowNotice(const QString &) override {}

private:
  void SetLast(int column, const QString &text) {
    Post([column, text](QTableWidget &grid) {
      // An update before any row exists is dropped.
      if (grid.rowCount() > 0)
        grid.setItem(grid.rowCount() - 1, column, new QTableWidgetItem(text));
    });
  }
  void Post(std::function<void(QTableWidget &)> change) {
    // Each change is queued to the grid's thread; the QPointer is checked again when it runs, so a
    // grid destroyed in between is left alone.
    QPointer<QTableWidget> grid = grid_;
    QMetaObject::invokeMethod(
        grid.data(),
        [grid, change = std::move(change)] {
          if (grid != nullptr)
            change(*grid);
        },
        Qt::QueuedConnection);
  }
  QPointer<QTableWidget> grid_;
};

// Starts a session's run on the task's thread, through connections of its
// own (so that the windows keep theirs), and runs the executor into result.
// An SQLite file takes one writer and no reader while it commits: a run into
// one also holds the shared destination connection (locks), so that the
// windows leave the file alone until it ends. done comes on the GUI thread
// with the error, empty when the run ended.
void StartSessionRun(TBackgroundTask &task, QObject *context, TConvertSessionExecutor *executor, TRunResult *result,
                     std::shared_ptr<TRunConnections> connections, std::vector<const void *> locks,
                     std::function<void(const QString &error)> done) {
  task.Start(
      context,
      [executor, result, connections, locks] {
        // The locks are taken on the worker thread and held until the executor returns. held
        // releases them when the lambda ends, and also when it throws.
        std::vector<std::unique_lock<std::mutex>> held;
        for (const void *connection : locks)
          held.emplace_back(ConnectionLock(connection));
        // result is written from the worker thread, so the object it points to must outlive the
        // task; the wizard's destructor waits for the task.
        connections->Run([executor, result] { *result = executor->Execute(); });
      },
      std::move(done));
}

} // namespace

TConvertWizard::TConvertWizard(TConvertSessionObjectFactory &factory, const QString &convertType,
                               const TWizardContext &context, QWidget *parent)
    : QObject(parent), factory_(factory), context_(context), parent_(parent), convertType_(convertType) {}

TConvertWizard::~TConvertWizard() {
  // The run is stopped and its thread waited for before anything goes, so the worker no longer
  // uses the executor, the session or the pages.
  if (executor_)
    executor_->Stop();
  task_.Wait();
  // Controllers refer to the pages' controls: they go first.
  sourceSet_.reset();
  destSet_.reset();
  itemMap_.reset();
  fieldMap_.reset();
  preview_.reset();
  rowsSelect_.reset();
  misc_.reset();
  // The pages go last, after every controller that refers to their controls.
  for (TWizardDlg *page : pages_)
    delete page;
}

TConvertWizard *TConvertWizard::New(TConvertSessionObjectFactory &factory, const QString &convertType,
                                    const TWizardContext &context, QWidget *parent) {
  auto type = TConvertTypeOptions::CreateByConvertType(convertType);
  TConvertWizard *wizard = nullptr;
  // Many-to-many is checked before many-to-one; any other type is one-to-one.
  if (type->IsManyToMany())
    wizard = new TNToNWizard(factory, convertType, context, parent);
  else if (type->IsManyToOne())
    wizard = new TNTo1Wizard(factory, convertType, context, parent);
  else
    wizard = new T1To1Wizard(factory, convertType, context, parent);
  try {
    // Build calls the shape's virtual hooks, so it runs only after the object is fully built. A
    // failure deletes the half-made wizard and passes the exception on.
    wizard->Build();
  } catch (...) {
    delete wizard;
    throw;
  }
  return wizard;
}

TWizardDlg *TConvertWizard::NewPage(QWidget *content) {
  auto *page = new TWizardDlg(content, parent_);
  // pages_ keeps creation order, which is both the back order and each page's step index.
  pages_.push_back(page);
  return page;
}

void TConvertWizard::Build() {
  auto type = TConvertTypeOptions::CreateByConvertType(convertType_);
  session_ = factory_.NewSession(*type);
  session_->DefaultExt = factory_.GetFileSetting(convertType_).DefaultExt;
  sessionManager_.MakeBatchFile = context_.MakeBatchFile;
  agent_ = std::make_unique<TConvertSessionSaveLoadAgent>(*session_, mapper_, sessionManager_);
  // The shape's hook runs before any page exists; the many-to-one shape marks the destination as a
  // member of one.
  AfterSessionCreated();
  TSourceOptions &source = session_->SourceSetOptions().SourceOptions();
  TDestSetOptions &destSet = session_->DestSetOptions();
  // New sessions map their columns on the target page (collections to
  // tables keep a map per item instead).
  source.MapColumns = !type->IsManyToMany();
  // New sessions made here make their tables with the exact types.
  session_->MiscOptions().Types = QStringLiteral("exact");
  source.SetValueRules(true, session_->MiscOptions().DriftRule());

  CreateSourcePages();
  // Many-to-many writes into a schema container. The other shapes write into one table and get a
  // field map controller.
  if (type->IsManyToMany()) {
    destPage_ = NewPage(MakeContent<Ui::TSchemaContainDlg>());
    destSet_ = std::make_unique<TSchemaContainController>(context_, SchemaContainer());
  } else {
    destPage_ = NewPage(MakeContent<Ui::TTableDestDlg>());
    auto &table = dynamic_cast<TTableDestOptions &>(destSet.DestOptions());
    destSet_ = std::make_unique<TTableDestController>(context_, table, source);
    destSet_->SetModel(&destSet);
    destSet_->SetModelLocks({&context_.DB->GetConnection()});
    fieldMap_ = std::make_unique<TTableFieldMapController>(source, table);
  }
  // mapPage_ is set only where CreateMapPage makes a page, as the many-to-many shape does; GoBack
  // relies on it being null otherwise.
  CreateMapPage();
  summaryPage_ = new TSummaryDlg(MakeContent<Ui::TPreviewSummaryDlg>(), parent_);
  pages_.push_back(summaryPage_);
  convertPage_ =
      new TConvertDlg(type->IsManyToMany() ? MakeContent<Ui::TOutputAllDlg>() : MakeContent<Ui::TOutputDlg>(), parent_);
  pages_.push_back(convertPage_);

  destSet_->SetPage(destPage_);
  // Only table targets get a preview; without one, the summary's preview grid and its label are
  // hidden.
  if (fieldMap_) {
    fieldMap_->SetPage(destPage_);
    preview_ = std::make_unique<TGridPreviewController>(source, destSet.DestOptions());
    preview_->SetPage(summaryPage_);
  } else {
    FindControl<QWidget>(summaryPage_, QStringLiteral("grdPreview"))->hide();
    FindControl<QWidget>(summaryPage_, QStringLiteral("lblPreview"))->hide();
  }
  rowsSelect_ = std::make_unique<TConvertRowsSelectController>(session_->RowsSelectOptions());
  rowsSelect_->SetPage(summaryPage_);
  misc_ = std::make_unique<TConvertMiscController>(session_->MiscOptions());
  misc_->SetPage(summaryPage_);
  exactTypes_ = std::make_unique<TExactTypesController>(session_->MiscOptions(), source);
  // The exact types go on the map page for many-to-many and on the target page otherwise.
  exactTypes_->SetPage(type->IsManyToMany() ? mapPage_ : destPage_);

  for (TDataConvertController *controller :
       {sourceSet_.get(), destSet_.get(), static_cast<TDataConvertController *>(itemMap_.get()),
        static_cast<TDataConvertController *>(fieldMap_.get()), static_cast<TDataConvertController *>(preview_.get()),
        static_cast<TDataConvertController *>(rowsSelect_.get()), static_cast<TDataConvertController *>(misc_.get()),
        static_cast<TDataConvertController *>(exactTypes_.get())})
    if (controller != nullptr)
      mapper_.Add(controller);

  // The exact types change the forms of the values: the sample is read
  // again, and the date formats proposed from it follow.
  exactTypes_->OnChange = [this, &source](TDataConvertController *) {
    // With no origin columns there is no sample to read again.
    if (source.OriginNames.isEmpty())
      return;
    try {
      // The read waits on the server under the context's locks. On failure the error is shown and
      // the field map keeps its old sample.
      AwaitServerWork(exactTypes_->Page()->window(), context_.Locks(), [&source] { source.ReadColumnsAndSample(); });
    } catch (const std::exception &e) {
      Failed(e);
      return;
    }
    if (fieldMap_)
      fieldMap_->SampleChanged();
  };

  // A change of the destination refreshes the item map and the field map.
  destSet_->OnChange = [this](TDataConvertController *) {
    if (itemMap_)
      itemMap_->DestChanged();
    if (fieldMap_)
      fieldMap_->DestChanged();
  };

  // The run.
  auto *monitor =
      new TGUIProgressMonitor(FindControl<QProgressBar>(convertPage_, QStringLiteral("pbConvert")),
                              FindControl<QLabel>(convertPage_, QStringLiteral("lblMessage")),
                              FindControl<QLabel>(convertPage_, QStringLiteral("lblNotify")),
                              FindControl<QLabel>(convertPage_, QStringLiteral("lblPercent")), convertPage_);
  outputer_ = std::make_unique<TProgressConvertOutputer>(monitor, convertPage_->Output());
  executor_ = factory_.NewExecutor();
  executor_->SetOutputer(outputer_.get());
  // Only the many-item run page has grdTables; finding it turns on one row per item and renames
  // View to View Last.
  if (auto *grid = convertPage_->findChild<QTableWidget *>(QStringLiteral("grdTables"))) {
    batch_ = std::make_unique<TGridBatchOutputer>(grid);
    executor_->SetBatchOutputer(batch_.get());
    FindControl<QPushButton>(convertPage_, QStringLiteral("btnView"))->setText(QStringLiteral("View Last"));
  }

  // Navigation.
  for (TWizardDlg *page : pages_) {
    // Each page's own pointer is captured, so back and close act relative to that page.
    page->OnBack = [this, page] { GoBack(page); };
    page->OnPageClose = [this, page] { CloseOthers(page); };
    page->OnQueryClose = [this] { return QueryClose(); };
  }
  // The first page has nothing to go back to.
  pages_.front()->HideBack();
  sourcePage_->OnNext = [this] { SourceNext(); };
  destPage_->OnNext = [this] { DestNext(); };
  summaryPage_->OnNext = [this] { GoToConvert(); };
  summaryPage_->NextButton()->setText(QStringLiteral("&Convert"));
  convertPage_->OnStop = [this] { Stop(); };
  convertPage_->OnSaveSession = [this] { SaveSession(); };
  convertPage_->OnView = [this] { ShowResult(); };
  const TWizardSteps steps = StepCaptions();
  // Each page gets the shape's step captions together with its own index in pages_.
  for (size_t i = 0; i < pages_.size(); ++i)
    pages_[i]->SetSteps(steps, static_cast<int>(i));
}

TWizardDlg *TConvertWizard::CurrentPage() const {
  // The first visible page in pages_ order; null when none is shown.
  for (TWizardDlg *page : pages_)
    if (page->isVisible())
      return page;
  return nullptr;
}

void TConvertWizard::Failed(const std::exception &e) {
  // The error is shown over the page the user sees, else over parent_.
  ShowError(CurrentPage() != nullptr ? CurrentPage() : parent_, QString::fromUtf8(e.what()));
}

TSchemaContainOptions &TConvertWizard::SchemaContainer() const {
  // Only the many-to-many shape has a schema container. For any other shape, dynamic_cast to a
  // reference throws std::bad_cast.
  return dynamic_cast<TSchemaContainOptions &>(
      dynamic_cast<TNItemDestSetOptions &>(session_->DestSetOptions()).Container());
}

void TConvertWizard::Run() {
  try {
    // A failed load is shown, but the first page opens anyway.
    mapper_.LoadAll();
  } catch (const std::exception &e) {
    Failed(e);
  }
  pages_.front()->show();
}

bool TConvertWizard::OpenSession(const QString &fileName) {
  TLog::Global().Debug(QStringLiteral("Load session file: ") + fileName);
  try {
    session_->FileName = fileName;
    TConvertSession &session = *session_;
    // The file loads off the GUI thread under the locks. The controllers then reload from the
    // session before the agent is told.
    AwaitServerWork(parent_, context_.Locks(), [&session, &fileName] { session.LoadFromFile(fileName); });
    mapper_.LoadAll();
    agent_->Loaded();
    notifiedSource_ = session_->SourceSetOptions().Description();
  } catch (const std::exception &e) {
    ShowError(parent_, QStringLiteral("Cannot open the session \"") + fileName + QStringLiteral("\": ") +
                           QString::fromUtf8(e.what()));
    return false;
  }
  // A loaded session opens straight on its summary; there is no page to hide.
  ShowSummary(nullptr);
  return true;
}

void TConvertWizard::Show(TWizardDlg *page, TWizardDlg *from) {
  // The new page takes the old one's place and size before the old one hides, so the wizard looks
  // like one window.
  if (from != nullptr)
    page->setGeometry(from->geometry());
  page->show();
  page->raise();
  page->activateWindow();
  if (from != nullptr)
    from->hide();
}

void TConvertWizard::ShowSummary(TWizardDlg *from) {
  summaryPage_->ShowSession(*session_);
  if (preview_) {
    try {
      // A preview failure is shown, and the summary still opens.
      preview_->LoadTree();
    } catch (const std::exception &e) {
      Failed(e);
    }
  }
  Show(summaryPage_, from);
}

void TConvertWizard::NotifySourceChanged() {
  // Only a source that differs from the one handed on refreshes the other
  // pages, so that going back and on keeps a field map the user made.
  const QString description = session_->SourceSetOptions().Description() +
                              QString::number(session_->SourceSetOptions().SourceOptions().OriginColumnCount());
  if (description == notifiedSource_)
    return;
  notifiedSource_ = description;
  // Only table targets have a field map and a table controller to tell; the field map is told
  // before the table.
  if (auto *table = dynamic_cast<TTableDestController *>(destSet_.get())) {
    if (fieldMap_)
      fieldMap_->SourceChanged();
    table->SourceChanged();
  }
  if (itemMap_)
    itemMap_->SourceChanged();
  if (preview_)
    preview_->SourceChanged();
}

void TConvertWizard::GoBack(TWizardDlg *page) {
  const auto at = std::find(pages_.begin(), pages_.end(), page);
  // Back from the first page, or from a page not in pages_, does nothing.
  if (at == pages_.begin() || at == pages_.end())
    return;
  if (page == summaryPage_ && mapPage_ == nullptr) {
    Show(destPage_, page);
    return;
  }
  // Otherwise back is the page before in pages_, e.g. from the convert page to the summary.
  Show(*(at - 1), page);
}

void TConvertWizard::CloseOthers(TWizardDlg *closing) {
  // closing_ keeps pages closed inside the loop from re-entering, and makes QueryClose let them
  // close without asking.
  if (closing_)
    return;
  closing_ = true;
  for (TWizardDlg *page : pages_)
    if (page != closing && page->isVisible())
      page->close();
  closing_ = false;
  // Finished is emitted only once, and from a zero timer, so it comes after the close in progress
  // has returned.
  if (!finished_) {
    finished_ = true;
    QTimer::singleShot(0, this, [this] { emit Finished(); });
  }
}

bool TConvertWizard::Close() {
  TWizardDlg *current = CurrentPage();
  // With no visible page the wizard counts as closed; otherwise the page's own close, which may be
  // refused, decides.
  return current == nullptr || current->close();
}

bool TConvertWizard::QueryClose() {
  // The other pages close with the one the user closed.
  if (closing_)
    return true;
  // A running conversion has to be stopped first, and the agent may still refuse after that.
  return MayClose() && agent_->QueryClose(CurrentPage() != nullptr ? CurrentPage() : parent_);
}

bool TConvertWizard::MayClose() {
  if (!Busy())
    return true;
  // A run never goes on without its window: closing stops it first.
  if (!Confirm(convertPage_, QStringLiteral("The session is still running. Stop it and close the window?")))
    return false;
  Stop();
  // Waiting here means nothing of the run is left working when the pages close.
  task_.Wait();
  return true;
}

void TConvertWizard::GoToConvert() {
  try {
    // Every controller writes into the session first; on failure the user stays on the summary.
    mapper_.SaveAll();
  } catch (const std::exception &e) {
    Failed(e);
    return;
  }
  Show(convertPage_, summaryPage_);
  convertPage_->Start();
  executor_->SetSession(session_.get());
  outputer_->SetLogFile(session_->MiscOptions().LogFile);
  outputer_->Reset();
  outputer_->Output(QStringLiteral("Converting..."));
  // Cleared here before the worker fills it.
  result_ = TRunResult();
  std::shared_ptr<TRunConnections> connections;
  try {
    // The run gets connections of its own. If they cannot be made, the message goes to the output
    // and the page finishes without a run.
    connections = std::make_shared<TRunConnections>(*context_.Mongo, *context_.DB);
  } catch (const std::exception &e) {
    convertPage_->Output()->appendPlainText(QString::fromUtf8(e.what()));
    convertPage_->Finish();
    return;
  }
  std::vector<const void *> locks;
  // For an SQLite target the main connection's lock is held for the whole run, so the windows wait
  // until it ends.
  if (NormalizeDBType(context_.DB->GetDBType()) == QLatin1String("Sqlite"))
    locks.push_back(&context_.DB->GetConnection());
  StartSessionRun(task_, this, executor_.get(), &result_, std::move(connections), std::move(locks),
                  [this](const QString &error) {
                    // An empty error means the run ended; the page is finished either way.
                    if (!error.isEmpty())
                      convertPage_->Output()->appendPlainText(error);
                    convertPage_->Finish();
                  });
}

void TConvertWizard::Stop() {
  // Stop only asks the executor to stop. The worker ends by itself, and done then finishes the
  // page.
  if (!Busy())
    return;
  executor_->Stop();
  TLog::Global().Debug(QStringLiteral("QuorvaneConvert Stop"));
}

void TConvertWizard::SaveSession() { agent_->Save(convertPage_); }

void TConvertWizard::ShowResult() {
  // Only a table target shows its result here; TNToNWizard has its own ShowResult.
  if (auto *table = dynamic_cast<TTableDestController *>(destSet_.get()))
    table->ShowResult();
}

// --- The three shapes ------------------------------------------------------

void T1To1Wizard::CreateSourcePages() {
  TSourceOptions &source = session_->SourceSetOptions().SourceOptions();
  // A query source gets the query page. Any other source must be a collection source, or the
  // dynamic_cast throws std::bad_cast.
  if (auto *query = dynamic_cast<TMongoQuerySourceOptions *>(&source)) {
    sourcePage_ = NewPage(MakeContent<Ui::TOpenMongoQueryDlg>());
    sourceSet_ = std::make_unique<TMongoQuerySourceController>(context_, *query);
  } else {
    sourcePage_ = NewPage(MakeContent<Ui::TOpenMongoCollectionDlg>());
    sourceSet_ = std::make_unique<TMongoCollectionSourceController>(
        context_, dynamic_cast<TMongoCollectionSourceOptions &>(source));
  }
  sourceSet_->SetPage(sourcePage_);
}

TWizardSteps T1To1Wizard::StepCaptions() const {
  return {{QStringLiteral("Source"), QStringLiteral("Open Source")},
          {QStringLiteral("Target"), QStringLiteral("Set Target")},
          {QStringLiteral("Summary"), QStringLiteral("Summary")},
          {QStringLiteral("Convert"), QStringLiteral("Convert Data")}};
}

void T1To1Wizard::SourceNext() {
  try {
    // A failed check keeps the user on the page. Otherwise the tree is saved and the columns and
    // sample are read under the locks, and the other pages are refreshed only if the source
    // changed.
    if (!sourceSet_->ValidateTree())
      return;
    sourceSet_->SaveTree();
    TSourceSetOptions &set = session_->SourceSetOptions();
    AwaitServerWork(sourcePage_, context_.Locks(), [&set] { set.SourceOptions().ReadColumnsAndSample(); });
    NotifySourceChanged();
  } catch (const std::exception &e) {
    Failed(e);
    return;
  }
  Show(destPage_, sourcePage_);
}

void T1To1Wizard::DestNext() {
  try {
    // The target is saved before it is validated, and the field map is checked only once the
    // target passes.
    destSet_->SaveTree();
    if (!destSet_->ValidateTree() || !fieldMap_->ValidateTree())
      return;
    fieldMap_->SaveTree();
    if (preview_)
      preview_->FieldMapChanged();
  } catch (const std::exception &e) {
    Failed(e);
    return;
  }
  ShowSummary(destPage_);
}

void TNTo1Wizard::CreateSourcePages() {
  sourcePage_ = NewPage(MakeContent<Ui::TSourceMongoCollectionListDlg>());
  sourceSet_ = std::make_unique<TMongoCollectionsChoiceController>(
      context_, dynamic_cast<TNItemSourceSetOptions &>(session_->SourceSetOptions()));
  sourceSet_->SetPage(sourcePage_);
}

TWizardSteps TNTo1Wizard::StepCaptions() const {
  return {{QStringLiteral("Open Source"), QStringLiteral("Open Source Set")},
          {QStringLiteral("Target"), QStringLiteral("Set Target")},
          {QStringLiteral("Summary"), QStringLiteral("Summary")},
          {QStringLiteral("Convert"), QStringLiteral("Convert Data")}};
}

void TNTo1Wizard::AfterSessionCreated() { session_->DestSetOptions().DestOptions().NTo1Member = true; }

void TNTo1Wizard::SourceNext() {
  auto *choice = dynamic_cast<TMongoCollectionsChoiceController *>(sourceSet_.get());
  try {
    // The chosen collections go into the options before they are validated.
    choice->TakeChosenItems();
    if (!sourceSet_->ValidateTree())
      return;
    auto &set = dynamic_cast<TNItemSourceSetOptions &>(session_->SourceSetOptions());
    auto *source = dynamic_cast<TMongoSourceOptions *>(&set.SourceOptions());
    TMongoConnection *mongo = context_.Mongo;
    // The sample size is read on the GUI thread and copied into the worker lambda.
    const int sample = ConfigIni().ColumnSample;
    AwaitServerWork(sourcePage_, context_.Locks(), [&set, source, mongo, sample] {
      // Into one table: the columns of every chosen collection are offered.
      if (!set.IsNToN() && source != nullptr && mongo != nullptr) {
        TColumnDiscovery found;
        for (const QString &name : set.Choice().Items())
          found.Merge(DiscoverColumns(*mongo, name, false, false, sample));
        source->Discovery = found;
      }
      // The first item becomes the selected one in every case.
      set.SelectItem(0);
    });
    NotifySourceChanged();
  } catch (const std::exception &e) {
    Failed(e);
    return;
  }
  Show(destPage_, sourcePage_);
}

void TNToNWizard::CreateMapPage() {
  mapPage_ = NewPage(MakeContent<Ui::TItemMapDlg>());
  auto &set = dynamic_cast<TNItemSourceSetOptions &>(session_->SourceSetOptions());
  itemMap_ = std::make_unique<TNToNItemMapController>(
      context_, dynamic_cast<TNToNItemMapOptions &>(session_->ItemMapOptions()), set, SchemaContainer());
  itemMap_->SetPage(mapPage_);
  // Next on the map page validates and saves the item map, then opens the summary.
  mapPage_->OnNext = [this] {
    try {
      if (!itemMap_->ValidateTree())
        return;
      itemMap_->SaveTree();
    } catch (const std::exception &e) {
      Failed(e);
      return;
    }
    ShowSummary(mapPage_);
  };
}

TWizardSteps TNToNWizard::StepCaptions() const {
  return {{QStringLiteral("Open Source"), QStringLiteral("Open Source Set")},
          {QStringLiteral("Target"), QStringLiteral("Set Target Set")},
          {QStringLiteral("Map"), QStringLiteral("Map Items")},
          {QStringLiteral("Summary"), QStringLiteral("Summary")},
          {QStringLiteral("Convert"), QStringLiteral("Convert Data")}};
}

void TNToNWizard::DestNext() {
  try {
    destSet_->SaveTree();
    if (!destSet_->ValidateTree())
      return;
    // A new target set refreshes the item map before the map page shows.
    itemMap_->DestChanged();
  } catch (const std::exception &e) {
    Failed(e);
    return;
  }
  Show(mapPage_, destPage_);
}

void TNToNWizard::ShowResult() {
  // The last table the run wrote.
  QString table;
  // Later items overwrite earlier ones: items writing A, then nothing, then B give B.
  for (const TRunResult::Item &item : Result().Items)
    if (!item.DestName.isEmpty())
      table = item.DestName;
  // Nothing opens without a table or without an OpenSql callback.
  if (table.isEmpty() || !context_.OpenSql)
    return;
  context_.OpenSql(context_.DB->GetDictionary().GetSelectSql(SchemaContainer().Schema, table));
}

} // namespace quorvane
