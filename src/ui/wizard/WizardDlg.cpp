/*
 * A dialog shell for one wizard page embeds the page's form in pnlContent, lists the steps at the
 * left and forwards Back and Next to callbacks. Cancel, Esc and the window's close all go through
 * closeEvent, which can refuse while the window is disabled for server work or when OnQueryClose
 * says no. TSummaryDlg shows a session's description. TConvertDlg adds run controls whose enabled
 * states Start and Finish swap.
 */
#include "ui/wizard/WizardDlg.h"

#include "session/ConvertSession.h"
#include "ui/main/Help.h"
#include "ui/widgets/UiPackage.h"

#include <QCloseEvent>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui_WizardDlg.h"

namespace quorvane {

TWizardDlg::TWizardDlg(QWidget *content, QWidget *parent) : QDialog(parent), content_(content) {
  Ui::TWizardDlg().setupUi(this);
  // The dialog takes the form's object name, so it is known by the page's name.
  setObjectName(content->objectName());
  setWindowIcon(ProgramIcon());
  auto *frame = FindControl<QWidget>(this, QStringLiteral("pnlContent"));
  auto *layout = new QVBoxLayout(frame);
  // With zero margins, the form fills the panel.
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(content);
  lvSteps = FindControl<QListWidget>(this, QStringLiteral("lvSteps"));
  btnBack = FindControl<QPushButton>(this, QStringLiteral("btnBack"));
  btnNext = FindControl<QPushButton>(this, QStringLiteral("btnNext"));
  btnCancel = FindControl<QPushButton>(this, QStringLiteral("btnCancel"));
  connect(btnBack, &QPushButton::clicked, this, [this] {
    if (OnBack)
      OnBack();
  });
  connect(btnNext, &QPushButton::clicked, this, [this] {
    if (OnNext)
      OnNext();
  });
  connect(btnCancel, &QPushButton::clicked, this, &TWizardDlg::close);
}

void TWizardDlg::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  FocusFirstField(content_);
}

void TWizardDlg::SetSteps(const TWizardSteps &steps, int index) {
  lvSteps->clear();
  for (const auto &[name, comment] : steps) {
    // Each entry shows the name, a line break and the indented comment, while the accessible text
    // is the name alone.
    auto *item = new QListWidgetItem(name + QLatin1Char('\n') + QStringLiteral("   ") + comment, lvSteps);
    item->setData(Qt::AccessibleTextRole, name);
  }
  // The index is stored even when it is out of range; then no step is marked bold and the title is
  // not set.
  stepIndex_ = index;
  if (index >= 0 && index < lvSteps->count()) {
    QListWidgetItem *current = lvSteps->item(index);
    QFont bold = current->font();
    bold.setBold(true);
    current->setFont(bold);
    lvSteps->setCurrentRow(index);
    // The window title becomes the current step's name.
    setWindowTitle(steps[static_cast<size_t>(index)].first);
  }
  NameControlsForAccessibility(this);
}

void TWizardDlg::HideBack() { btnBack->hide(); }

void TWizardDlg::closeEvent(QCloseEvent *event) {
  // A page waiting for its server (disabled meanwhile) closes once the
  // answer is in, not under the work that uses it.
  if (!isEnabled() || (OnQueryClose && !OnQueryClose())) {
    event->ignore();
    return;
  }
  // Not QDialog's own, which rejects and so would come back here.
  event->accept();
  if (OnPageClose)
    OnPageClose();
}

// Esc and other rejects are routed through close, so the closeEvent checks apply to them too.
void TWizardDlg::reject() { close(); }

void TSummaryDlg::ShowSession(const TConvertSession &session) {
  FindControl<QPlainTextEdit>(this, QStringLiteral("memSummary"))->setPlainText(session.Description());
}

TConvertDlg::TConvertDlg(QWidget *content, QWidget *parent) : TWizardDlg(content, parent) {
  NextButton()->hide();
  CancelButton()->hide();
  memOutput = FindControl<QPlainTextEdit>(this, QStringLiteral("memOutput"));
  btnStop = FindControl<QPushButton>(this, QStringLiteral("btnStop"));
  btnClose = FindControl<QPushButton>(this, QStringLiteral("btnClose"));
  btnSaveSession = FindControl<QPushButton>(this, QStringLiteral("btnSaveSession"));
  btnView = FindControl<QPushButton>(this, QStringLiteral("btnView"));
  connect(btnStop, &QPushButton::clicked, this, [this] {
    if (OnStop)
      OnStop();
    // "Stopped" is written and Close enabled even when no OnStop handler is set.
    memOutput->appendPlainText(QStringLiteral("Stopped"));
    btnClose->setEnabled(true);
  });
  connect(btnSaveSession, &QPushButton::clicked, this, [this] {
    if (OnSaveSession)
      OnSaveSession();
  });
  connect(btnView, &QPushButton::clicked, this, [this] {
    if (OnView)
      OnView();
  });
  connect(btnClose, &QPushButton::clicked, this, &TConvertDlg::close);
}

void TConvertDlg::Start() {
  // During a run, Back, Close, Save Session and View are off and only Stop works; Finish swaps
  // these states back.
  for (QPushButton *button : {BackButton(), btnClose, btnSaveSession, btnView})
    button->setEnabled(false);
  btnStop->setEnabled(true);
}

void TConvertDlg::Finish() {
  for (QPushButton *button : {BackButton(), btnClose, btnSaveSession, btnView})
    button->setEnabled(true);
  btnStop->setEnabled(false);
}

} // namespace quorvane
