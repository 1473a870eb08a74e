#pragma once

#include "ui/BackgroundTask.h"

#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

class QPlainTextEdit;
class QStackedWidget;
class QStatusBar;
class QTableView;
class QTextEdit;
class QToolButton;

namespace quorvane {

class TQueryResultModel;
class TUniConnection;

// The SQL window: a query shows its rows in the grid; other statements run
// as a script, one after the other, and their affected rows are added up.
// DEFINE lines and &&name references are substituted first; with a
// selection only the selected text runs.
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
  // Stops a script after the statement that runs.
  void Stop() { stop_ = true; }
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

  TUniConnection &connection_;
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
};

} // namespace quorvane
