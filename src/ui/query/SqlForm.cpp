/*
 * SQL editor window that runs a script against the database and shows either a result grid or
 * messages. Run takes the selection or the whole text, applies DEFINE substitutions, drops DEFINE
 * lines and asks for &name macro values. It then sends a single row query to RunQuery and anything
 * else to RunScript. Both run on task_ under the lock of Connection() and publish the executing
 * statement in the shared TRunning, so Stop can cancel it from the GUI thread; cancelAgain_
 * repeats that cancel while the task is still busy. RunQuery gives the grid a TQueryResultModel
 * that then pages in more rows itself, and CopyGrid can read the remaining rows on the same task
 * before copying.
 */
#include "ui/query/SqlForm.h"

#include "app/Log.h"
#include "app/Logger.h"
#include "db/DBHelper.h"
#include "db/DBObjectFactory.h"
#include "platform/Exception.h"
#include "platform/UniConnection.h"
#include "platform/UniQuery.h"
#include "ui/dialogs/Dialogs.h"
#include "ui/query/DefinedValuesParser.h"
#include "ui/query/QueryResultModel.h"
#include "ui/query/SqlMruList.h"
#include "ui/query/TextViewerForm.h"
#include "ui/widgets/UiPackage.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <set>

#include "ui_SqlForm.h"

namespace quorvane {

namespace {

// The filter is written as "description|pattern".
const QString SqlFileFilter = QStringLiteral("Sql file (*.sql)|*.sql");

// Milliseconds as seconds text, e.g. 1500 gives "1.5".
QString Seconds(qint64 ms) { return QString::number(static_cast<double>(ms) / 1000.0); }

} // namespace

// openFile_ is what opens a file picked from the recent menu; when it is empty, picking only
// updates the list.
TSqlForm::TSqlForm(TUniConnection &connection, std::function<void(const QString &)> openFile, QWidget *parent)
    : QWidget(parent), connection_(connection), openFile_(std::move(openFile)) {
  Ui::TSqlForm().setupUi(this);
  edtSql = FindControl<QPlainTextEdit>(this, QStringLiteral("edtSql"));
  SqlGrid = FindControl<QTableView>(this, QStringLiteral("SqlGrid"));
  memInfo = FindControl<QTextEdit>(this, QStringLiteral("memInfo"));
  pnlResult = FindControl<QStackedWidget>(this, QStringLiteral("pnlResult"));
  sbSql = FindControl<QStatusBar>(this, QStringLiteral("sbSql"));
  btnRun = FindControl<QToolButton>(this, QStringLiteral("btnRun"));
  btnStop = FindControl<QToolButton>(this, QStringLiteral("btnStop"));
  tbRecent = FindControl<QToolButton>(this, QStringLiteral("tbRecent"));
  btnStop->setEnabled(false);
  connect(btnRun, &QToolButton::clicked, this, &TSqlForm::Run);
  // F8 and F5 both run the script through window-wide shortcuts.
  for (const QKeySequence &key : {QKeySequence(Qt::Key_F8), QKeySequence(Qt::Key_F5)})
    connect(new QShortcut(key, this), &QShortcut::activated, this, &TSqlForm::Run);
  connect(btnStop, &QToolButton::clicked, this, &TSqlForm::Stop);
  // A driver may miss a cancel sent just before its statement starts; it
  // is sent again until the work ends.
  cancelAgain_ = new QTimer(this);
  cancelAgain_->setInterval(500);
  // Every 500 ms the cancel is sent again while a stop is pending and work is busy; once either is
  // no longer true, the timer stops itself.
  connect(cancelAgain_, &QTimer::timeout, this, [this] {
    if (stop_ && Busy())
      CancelRunning();
    else
      cancelAgain_->stop();
  });
  connect(FindControl<QToolButton>(this, QStringLiteral("btnClear")), &QToolButton::clicked, edtSql,
          &QPlainTextEdit::clear);
  connect(FindControl<QToolButton>(this, QStringLiteral("btnCopy")), &QToolButton::clicked, this, &TSqlForm::CopyGrid);
  connect(FindControl<QToolButton>(this, QStringLiteral("tbLoad")), &QToolButton::clicked, this, &TSqlForm::OpenFile);
  connect(FindControl<QToolButton>(this, QStringLiteral("tbSave")), &QToolButton::clicked, this, &TSqlForm::SaveFile);
  connect(FindControl<QToolButton>(this, QStringLiteral("btnWrap")), &QToolButton::toggled, this,
          [this](bool on) { edtSql->setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap); });
  tbRecent->setPopupMode(QToolButton::InstantPopup);
  tbRecent->setMenu(new QMenu(tbRecent));
  connect(tbRecent->menu(), &QMenu::aboutToShow, this, &TSqlForm::FillRecentMenu);
  SqlGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // A long text or a binary value is read whole in the text viewer.
  connect(SqlGrid, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
    // Only columns of long values open the viewer, parented to this window; double-clicks on other
    // cells do nothing.
    if (model_ != nullptr && index.isValid() && model_->IsLongValue(index.column()))
      (new TTextViewerForm(QStringLiteral("Text"), model_->Text(index.row(), index.column()), this))->open();
  });
  pnlResult->setCurrentWidget(memInfo);
  // The results get the room; the editor keeps a few lines.
  FindControl<QSplitter>(this, QStringLiteral("splSql"))->setSizes({140, 420});
  NameControlsForAccessibility(this);
}

TSqlForm::~TSqlForm() {
  Stop();
  // Waiting first ensures no worker still uses running_, stop_ or the model.
  task_.Wait();
  // The rows read so far go with the window; its result set is closed
  // before its connection.
  delete model_;
  model_ = nullptr;
}

// SQLite runs on the main connection itself; every other provider gets own_, made once with the
// main connection's logon.
TUniConnection &TSqlForm::Connection() {
  if (connection_.ProviderName == QLatin1String("SQLite"))
    return connection_;
  if (!own_) {
    own_ = std::make_unique<TUniConnection>();
    own_->CopyLogonFrom(connection_);
  }
  return *own_;
}

// The statement is published under guard for the duration of Execute. TDone's destructor clears it
// even when Execute throws, so CancelRunning never reaches a statement that has finished.
void TSqlForm::TRunning::Execute(TUniQuery &statement) {
  {
    const std::lock_guard<std::mutex> hold(guard);
    query = &statement;
  }
  struct TDone {
    TRunning &running;
    ~TDone() {
      const std::lock_guard<std::mutex> hold(running.guard);
      running.query = nullptr;
    }
  } done{*this};
  statement.Execute();
}

void TSqlForm::CancelRunning() {
  // guard is held across Cancel, so the statement cannot be unpublished and destroyed during the
  // call.
  const std::lock_guard<std::mutex> hold(running_->guard);
  if (running_->query != nullptr)
    running_->query->Cancel();
}

void TSqlForm::Stop() {
  // Workers check the flag between steps; the cancel interrupts the statement already running.
  stop_ = true;
  CancelRunning();
  // The repeat timer runs only while there is work left to cancel.
  if (Busy())
    cancelAgain_->start();
}

void TSqlForm::SetSqlText(const QString &text) { edtSql->setPlainText(text); }
QString TSqlForm::SqlText() const { return edtSql->toPlainText(); }
QString TSqlForm::InfoText() const { return memInfo->toPlainText(); }
QString TSqlForm::StatusText() const { return sbSql->currentMessage(); }

void TSqlForm::AddInfo(const QString &text, bool error) {
  // The colour is set before appending so it applies to the new text: red for errors, the
  // palette's text colour otherwise.
  memInfo->setTextColor(error ? Qt::red : QApplication::palette().color(QPalette::Text));
  memInfo->append(text);
}

void TSqlForm::SetRunning(bool running) {
  btnRun->setEnabled(!running);
  btnStop->setEnabled(running);
  edtSql->viewport()->setCursor(running ? Qt::WaitCursor : Qt::IBeamCursor);
}

void TSqlForm::Run() {
  // One run at a time; a second Run while busy does nothing.
  if (Busy())
    return;
  // selectedText separates lines with U+2029; turning these into "\n" lets the line splitting
  // below work.
  const QString selected = edtSql->textCursor().selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  QString script = selected.isEmpty() ? edtSql->toPlainText() : selected;
  TLog::Global().Debug(script);
  TDefinedValuesParser parser;
  parser.Collect(script);
  // "&&name" references are resolved while the DEFINE lines are still present; only then are those
  // lines removed.
  script = parser.Replace(script);
  // DEFINE lines are for this window only; the server never sees them.
  QStringList lines = script.split(QLatin1Char('\n'));
  lines.removeIf(
      [](const QString &line) { return line.trimmed().startsWith(QLatin1String("DEFINE"), Qt::CaseInsensitive); });
  script = lines.join(QLatin1Char('\n'));
  // What is still written "&name" is a macro: the user gives its value
  // (Cancel gives an empty one).
  QHash<QString, QString> macros;
  // One prompt per distinct macro name.
  for (const QString &name : MacroNames(script))
    macros.insert(name, AskText(this, QStringLiteral("Set Value"),
                                QStringLiteral("Enter value for \"") + name + QLatin1Char('"')));
  if (!macros.isEmpty())
    script = ReplaceMacros(script, macros);
  stop_ = false;
  memInfo->clear();
  sbSql->clearMessage();
  AddInfo(QStringLiteral("Executing..."), false);
  pnlResult->setCurrentWidget(memInfo);
  // A lone row query goes to RunQuery with its trailing semicolon removed, e.g. "select 1;  "
  // becomes "select 1". Several statements, even all selects, go to RunScript and report only
  // affected counts.
  if (IsRowQuery(script) && SplitSqlStatements(script).size() <= 1)
    RunQuery(script.trimmed().remove(QRegularExpression(QStringLiteral(";\\s*$"))));
  else
    RunScript(script);
}

void TSqlForm::RunQuery(const QString &sql) {
  struct Outcome {
    std::unique_ptr<TUniQuery> query;
    std::unique_ptr<TQueryResultModel> model;
    qint64 count = -1;
    qint64 ms = 0;
  };
  auto outcome = std::make_shared<Outcome>();
  TUniConnection *connection = &Connection();
  // own tells the worker it may have to connect; the main connection is not connected by the
  // worker.
  const bool own = connection != &connection_;
  // The worker's copy of the shared TRunning keeps it alive for the whole run.
  std::shared_ptr<TRunning> running = running_;
  std::atomic<bool> *stop = &stop_;
  const bool countRows = !sql.trimmed().startsWith(QLatin1String("pragma"), Qt::CaseInsensitive) &&
                         !sql.contains(QLatin1String(" pivot"), Qt::CaseInsensitive) &&
                         TDBObjectFactory::CreateDBHelper(connection_.ProviderName)->AllowRecordCount(connection_, sql);
  SetRunning(true);
  task_.Start(
      this,
      [connection, own, sql, outcome, countRows, running, stop] {
        // The lock covers the count, the query and the first page read.
        const std::lock_guard<std::mutex> hold(ConnectionLock(connection));
        QElapsedTimer timer;
        timer.start();
        if (own && !connection->Connected())
          connection->Connect();
        if (countRows && !*stop) {
          // A count the server refuses only leaves the count out.
          try {
            TUniQuery count(*connection);
            // The query becomes a derived table, e.g. "select * from t" is counted by "select
            // count(*) from (select * from t) quorvane_count".
            count.SetSQL(QStringLiteral("select count(*) from (") + sql + QStringLiteral(") quorvane_count"));
            running->Execute(count);
            // An inactive or empty count result keeps -1, which leaves the count out of the
            // status.
            if (count.Active() && !count.Eof())
              outcome->count = count.Value(0).toLongLong();
          } catch (const std::exception &) {
            outcome->count = -1;
          }
        }
        // The completion checks stop_ before the error, so this shows as "Stopped".
        if (*stop)
          throw Exception(QStringLiteral("Stopped"));
        auto query = std::make_unique<TUniQuery>(*connection);
        query->SetSQL(sql);
        running->Execute(*query);
        outcome->model = std::make_unique<TQueryResultModel>(std::move(query));
        // The first page is read here, still under the lock, so the grid opens already filled.
        outcome->model->Prefetch(TQueryResultModel::PageRows);
        // The model was created on the worker thread; it is moved to the application thread so the
        // form can parent it and the view can use it.
        outcome->model->moveToThread(QCoreApplication::instance()->thread());
        outcome->ms = timer.elapsed();
      },
      [this, outcome](const QString &error) {
        SetRunning(false);
        memInfo->clear();
        if (stop_) {
          AddInfo(QStringLiteral("Stopped"), false);
        } else if (!error.isEmpty()) {
          AddInfo(error, true);
        } else {
          // The previous model is deleted only after the grid has the new one.
          QAbstractItemModel *old = SqlGrid->model();
          model_ = outcome->model.release();
          model_->setParent(this);
          connect(model_, &TQueryResultModel::PageFailed, this, [this](const QString &failure) {
            sbSql->showMessage(failure);
            AddInfo(failure, true);
          });
          SqlGrid->setModel(model_);
          delete old;
          SqlGrid->resizeColumnsToContents();
          // Columns are fitted to their contents, then capped at 200 pixels.
          for (int c = 0; c < model_->columnCount(); ++c)
            SqlGrid->setColumnWidth(c, std::min(SqlGrid->columnWidth(c), 200));
          pnlResult->setCurrentWidget(SqlGrid);
          sbSql->showMessage(
              (outcome->count >= 0 ? QString::number(outcome->count) + QStringLiteral(" record(s)  ") : QString()) +
              Seconds(outcome->ms) + QStringLiteral(" second(s)"));
        }
        emit Finished();
      });
}

void TSqlForm::RunScript(const QString &script) {
  const QStringList statements = SplitSqlStatements(script);
  struct Outcome {
    qint64 affected = 0;
    qint64 ms = 0;
    QString error;
  };
  auto outcome = std::make_shared<Outcome>();
  TUniConnection *connection = &Connection();
  const bool own = connection != &connection_;
  std::shared_ptr<TRunning> running = running_;
  std::atomic<bool> *stop = &stop_;
  // The QPointer lets queued progress updates skip a window that is already gone.
  QPointer<TSqlForm> self(this);
  SetRunning(true);
  task_.Start(
      this,
      [connection, own, statements, outcome, stop, self, running] {
        const std::lock_guard<std::mutex> hold(ConnectionLock(connection));
        QElapsedTimer timer;
        timer.start();
        if (own && !connection->Connected())
          connection->Connect();
        // One query object serves every statement and is closed after each one.
        TUniQuery query(*connection);
        for (const QString &statement : statements) {
          if (*stop)
            break;
          try {
            query.SetSQL(statement);
            running->Execute(query);
          } catch (const std::exception &e) {
            outcome->error = QString::fromUtf8(e.what());
            break;
          }
          const qint64 before = outcome->affected;
          // A negative RowsAffected counts as 0.
          outcome->affected += std::max<qint64>(0, query.RowsAffected());
          query.Close();
          // Progress is posted when the total crosses a multiple of 1000, e.g. 950 to 1020 posts
          // "Executing... 1020 Affected", while 1020 to 1900 posts nothing.
          if (outcome->affected / 1000 != before / 1000) {
            const qint64 total = outcome->affected;
            // The update is queued onto the application object, so it runs on the GUI thread.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, total] {
                  if (self)
                    self->memInfo->setPlainText(QStringLiteral("Executing... ") + QString::number(total) +
                                                QStringLiteral(" Affected"));
                },
                Qt::QueuedConnection);
          }
        }
        outcome->ms = timer.elapsed();
      },
      [this, outcome](const QString &error) {
        SetRunning(false);
        memInfo->clear();
        // An error from the task itself, such as a failed connect, wins over a statement's error.
        const QString failure = error.isEmpty() ? outcome->error : error;
        if (!failure.isEmpty()) {
          AddInfo(failure, true);
          // A blank line separates the error from the totals.
          AddInfo(QString(), true);
        }
        AddInfo(QString::number(outcome->affected) + QStringLiteral(" Affected"), false);
        AddInfo(Seconds(outcome->ms) + QStringLiteral(" seconds. "), false);
        if (stop_)
          AddInfo(QStringLiteral("Stopped"), false);
        emit Finished();
      });
}

QString TSqlForm::SelectionText() const {
  if (model_ == nullptr)
    return {};
  const QItemSelectionModel *selection = SqlGrid->selectionModel();
  const int rows = model_->rowCount();
  const int columns = model_->columnCount();
  const QString crlf = QStringLiteral("\r\n");
  if (selection == nullptr || !selection->hasSelection())
    return {};
  // "All" means the selection holds exactly rows times columns cells; the text is then a header of
  // column names plus every row, tab-separated and CRLF-terminated.
  const bool all = rows > 0 && static_cast<int>(selection->selectedIndexes().size()) == rows * columns;
  if (all) {
    QStringList header;
    for (int c = 0; c < columns; ++c)
      header << model_->ColumnName(c);
    QString text = header.join(QLatin1Char('\t')) + crlf;
    for (int r = 0; r < rows; ++r) {
      QStringList values;
      for (int c = 0; c < columns; ++c)
        values << model_->Text(r, c);
      text += values.join(QLatin1Char('\t')) + crlf;
    }
    return text;
  }
  // For a whole-column selection, only the first selected column is copied: its name, then one
  // value per line.
  const QModelIndexList selectedColumns = selection->selectedColumns();
  if (!selectedColumns.isEmpty()) {
    const int c = selectedColumns.first().column();
    QString text = model_->ColumnName(c) + crlf;
    for (int r = 0; r < rows; ++r)
      text += model_->Text(r, c) + crlf;
    return text;
  }
  const QModelIndexList selectedRows = selection->selectedRows();
  // For a whole-row selection, only the first selected row is copied, tab-joined without a line
  // end.
  if (!selectedRows.isEmpty()) {
    QStringList values;
    for (int c = 0; c < columns; ++c)
      values << model_->Text(selectedRows.first().row(), c);
    return values.join(QLatin1Char('\t'));
  }
  // Otherwise the text of the first selected cell is copied.
  const QModelIndex current = selection->selectedIndexes().first();
  return model_->Text(current.row(), current.column());
}

void TSqlForm::CopyGrid() {
  // Copying everything copies every row of the result, not only those read
  // so far: the rest is read in the background, then copied.
  const bool all = model_ != nullptr && SqlGrid->selectionModel() != nullptr &&
                   static_cast<int>(SqlGrid->selectionModel()->selectedIndexes().size()) ==
                       model_->rowCount() * model_->columnCount();
  // ReadRest must not run while a page is being read, so copying everything is refused for now.
  if (all && model_->ReadingPage()) {
    sbSql->showMessage(QStringLiteral("Still reading rows; copy again in a moment."));
    return;
  }
  // A partial selection, or a result already fully read, is copied at once.
  if (!all || !model_->canFetchMore(QModelIndex())) {
    if (const QString text = SelectionText(); !text.isEmpty())
      QApplication::clipboard()->setText(text);
    return;
  }
  // task_ is shared with running scripts, so nothing is read while one runs.
  if (Busy())
    return;
  // The completion checks this pointer to see whether the model still exists.
  QPointer<TQueryResultModel> model = model_;
  auto rest = std::make_shared<TQueryResultModel::TRows>();
  // Holding page reads keeps the view's fetchMore off the query while the worker reads the rest;
  // the completion lifts the hold.
  model->HoldPageReads(true);
  stop_ = false;
  SetRunning(true);
  sbSql->showMessage(QStringLiteral("Reading every row to copy..."));
  task_.Start(
      this,
      [model = model_, rest, connection = model_->ConnectionKey(), stop = &stop_] {
        const std::lock_guard<std::mutex> hold(ConnectionLock(connection));
        *rest = model->ReadRest(*stop);
      },
      [this, model, rest](const QString &error) {
        SetRunning(false);
        sbSql->clearMessage();
        if (model == nullptr)
          return;
        // The rows read are added and the hold lifted even when reading failed.
        model->AddRows(std::move(*rest));
        model->HoldPageReads(false);
        if (!error.isEmpty()) {
          ShowError(this, error);
          return;
        }
        // Selecting all makes SelectionText take its "all" branch over the rows just added.
        SqlGrid->selectAll();
        if (const QString text = SelectionText(); !text.isEmpty())
          QApplication::clipboard()->setText(text);
        emit Finished();
      });
}

bool TSqlForm::LoadFile(const QString &fileName) {
  const std::optional<QString> text = ReadTextFile(this, fileName);
  if (!text)
    return false;
  edtSql->setPlainText(*text);
  // Only a file that loaded goes on the recent list.
  TSqlMruList().Add(fileName);
  return true;
}

void TSqlForm::OpenFile() {
  const QString name = AskOpenFileName(this, QStringLiteral("Open Sql File"), SqlFileFilter);
  if (!name.isEmpty())
    LoadFile(name);
}

void TSqlForm::SaveFile() {
  if (edtSql->toPlainText().isEmpty())
    return;
  const QString name =
      SaveTextAs(this, QStringLiteral("Save Sql"), SqlFileFilter, QStringLiteral("sql"), edtSql->toPlainText());
  if (name.isEmpty())
    return;
  TSqlMruList().Add(name);
  sbSql->showMessage(QStringLiteral("Sql File \"") + name + QStringLiteral("\" Saved"));
}

void TSqlForm::FillRecentMenu() {
  QMenu *menu = tbRecent->menu();
  menu->clear();
  // Picking an entry adds it to the list again and hands it to openFile_, which does the loading.
  for (const QString &file : TSqlMruList().Files()) {
    menu->addAction(file, this, [this, file] {
      TSqlMruList().Add(file);
      if (openFile_)
        openFile_(file);
    });
  }
  // With no recent files, the menu shows a single disabled placeholder.
  if (menu->isEmpty())
    menu->addAction(QStringLiteral("(no recent files)"))->setEnabled(false);
}

void TSqlForm::closeEvent(QCloseEvent *event) {
  // The running statement is cancelled; the window waits for it to end.
  Stop();
  task_.Wait();
  event->accept();
}

} // namespace quorvane
