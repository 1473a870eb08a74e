#pragma once

#include "ui/widgets/BackgroundTask.h"

#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QPlainTextEdit;
class QStackedWidget;
class QStatusBar;
class QTableView;
class QTextEdit;
class QTimer;
class QToolButton;

namespace quorvane {

class TQueryResultModel;
class TUniConnection;
class TUniQuery;

// The SQL window: a query shows its rows in the grid; other statements run
// as a script, one after the other, and their affected rows are added up.
// DEFINE lines and &&name references are substituted first; with a
// selection only the selected text runs. Statements run on a connection of
// the window's own, logged on as the main window's, so that a result left
// open or a long statement keeps neither the trees, the wizards nor a run
// waiting; an SQLite file, which takes no writer while another connection
// reads it, is used through the main window's connection.
class TSqlForm : public QWidget {
  Q_OBJECT

public:
  // openFile opens a SQL file in a new window (the recent-files menu).
  TSqlForm(TUniConnection &connection, std::function<void(const QString &)> openFile, QWidget *parent = nullptr);
  ~TSqlForm() override;

  void SetSqlText(const QString &text);
  QString SqlText() const;
  bool LoadFile(const QString &fileName);
  void Run();
  // Cancels the statement that runs and runs no further one.
  void Stop();
  bool Busy() const { return task_.Busy(); }
  QString InfoText() const;
  QString StatusText() const;
  TQueryResultModel *ResultModel() const { return model_; }
  // The selected cells as text, as Copy puts them on the clipboard.
  QString SelectionText() const;
  void CopyGrid();
  void OpenFile();
  void SaveFile();

signals:
  void Finished();

protected:
  void closeEvent(QCloseEvent *event) override;

private:
  void RunQuery(const QString &sql);
  void RunScript(const QString &script);
  void AddInfo(const QString &text, bool error);
  void FillRecentMenu();
  void SetRunning(bool running);
  // The connection the window's statements run on.
  TUniConnection &Connection();
  void CancelRunning();

  TUniConnection &connection_;
  std::unique_ptr<TUniConnection> own_;
  // The statement that runs now, for Stop to cancel from the GUI thread.
  struct TRunning {
    std::mutex guard;
    TUniQuery *query = nullptr;
    // Runs the query's execution with it marked as the running one.
    void Execute(TUniQuery &statement);
  };
  std::shared_ptr<TRunning> running_ = std::make_shared<TRunning>();
  std::function<void(const QString &)> openFile_;
  TBackgroundTask task_;
  std::atomic<bool> stop_ = false;
  TQueryResultModel *model_ = nullptr;
  QPlainTextEdit *edtSql;
  QTableView *SqlGrid;
  QTextEdit *memInfo;
  QStackedWidget *pnlResult;
  QStatusBar *sbSql;
  QToolButton *btnRun, *btnStop, *tbRecent;
  QTimer *cancelAgain_;
};

} // namespace quorvane
