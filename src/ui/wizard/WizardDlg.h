#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace quorvane {

class TConvertSession;

// The steps of a wizard: name and comment.
using TWizardSteps = std::vector<std::pair<QString, QString>>;

// One page of a conversion wizard: the step list on its left, the page's
// own form in the middle, Back, Next and Cancel below. The form's name is
// the page's name.
class TWizardDlg : public QDialog {
  Q_OBJECT

public:
  // Takes the page's form (made from its .ui file).
  explicit TWizardDlg(QWidget *content, QWidget *parent = nullptr);

  std::function<void()> OnBack;
  std::function<void()> OnNext;
  std::function<void()> OnPageClose;
  // Whether the page may close now (a run still going asks first).
  std::function<bool()> OnQueryClose;

  void SetSteps(const TWizardSteps &steps, int index);
  void HideBack();
  QWidget *Content() const { return content_; }
  QPushButton *BackButton() const { return btnBack; }
  QPushButton *NextButton() const { return btnNext; }
  QPushButton *CancelButton() const { return btnCancel; }
  int StepIndex() const { return stepIndex_; }

protected:
  // A page opens on its first field, not on Next.
  void showEvent(QShowEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void reject() override;

private:
  QWidget *content_;
  QListWidget *lvSteps;
  QPushButton *btnBack, *btnNext, *btnCancel;
  int stepIndex_ = -1;
};

// The summary page: what the session does, in "memSummary".
class TSummaryDlg : public TWizardDlg {
  Q_OBJECT

public:
  using TWizardDlg::TWizardDlg;
  virtual void ShowSession(const TConvertSession &session);
};

// The page that runs the session: Stop, Close, Save Session and View beside
// Back, and the output memo.
class TConvertDlg : public TWizardDlg {
  Q_OBJECT

public:
  explicit TConvertDlg(QWidget *content, QWidget *parent = nullptr);

  std::function<void()> OnStop;
  std::function<void()> OnSaveSession;
  std::function<void()> OnView;

  virtual void Start();
  virtual void Finish();
  QPlainTextEdit *Output() const { return memOutput; }

private:
  QPlainTextEdit *memOutput;
  QPushButton *btnStop, *btnClose, *btnSaveSession, *btnView;
};

} // namespace quorvane
