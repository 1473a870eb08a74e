#pragma once

#include "ui/widgets/BackgroundTask.h"

#include <QWidget>

class QPlainTextEdit;
class QStatusBar;
class QToolButton;

namespace quorvane {

class TMongoConnection;

// The MongoDB query window: a query string (or server-side JavaScript) run
// on the connection, its documents shown as JSON.
class TMongoQueryForm : public QWidget {
  Q_OBJECT

public:
  explicit TMongoQueryForm(TMongoConnection &connection, QWidget *parent = nullptr);
  ~TMongoQueryForm() override;

  void SetQueryText(const QString &text);
  QString QueryText() const;
  QString ResultText() const;
  QString StatusText() const;
  // Runs the query off the GUI thread; Finished tells when it is done.
  void Run();
  bool Busy() const { return task_.Busy(); }
  void OpenFile();
  void SaveFile();

signals:
  void Finished();

protected:
  void closeEvent(QCloseEvent *event) override;

private:
  TMongoConnection &connection_;
  TBackgroundTask task_;
  QPlainTextEdit *edtQuery, *memJson;
  QStatusBar *QueryStatusBar;
  QToolButton *btnRun;
};

// The status text of a run: "First 3 records in 0.01 seconds. " up to 20
// documents, without "First " above.
QString MongoQueryStatusText(int documents, double seconds);

} // namespace quorvane
