/*
 * Provides the logon behaviour that the Mongo and database pages share. A subclass calls
 * BindControls after its setupUi, then SetFormUseMode and InitControls. DoConnect runs CheckInput,
 * ReadOption and ConnectWork on the GUI thread, runs the returned closure in task_, and on
 * completion sets the status and emits Connected or ConnectFailed. An event filter on cbbDatabase
 * holds back the opening of the drop-down until listTask_ has fetched the database names, and
 * reuses that list while the typed text is unchanged. abandoned_ lets a cancel quietly close a
 * connection that arrives later.
 */
#include "ui/logon/LogonFormBase.h"

#include "app/Log.h"
#include "app/Logger.h"
#include "ui/dialogs/Dialogs.h"
#include "ui/main/Help.h"
#include "ui/widgets/UiPackage.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <memory>

namespace quorvane {

TLogonFormBase::TLogonFormBase(QWidget *parent) : QWidget(parent) {}

void TLogonFormBase::BindControls() {
  lblConnect = FindControl<QLabel>(this, QStringLiteral("lblConnect"));
  btnConnect = FindControl<QPushButton>(this, QStringLiteral("btnConnect"));
  btnHelp = FindControl<QPushButton>(this, QStringLiteral("btnHelp"));
  cbbRecentDatabases = FindControl<QComboBox>(this, QStringLiteral("cbbRecentDatabases"));
  cbbDatabase = FindControl<QComboBox>(this, QStringLiteral("cbbDatabase"));
  connect(btnConnect, &QPushButton::clicked, this, &TLogonFormBase::DoConnect);
  connect(btnHelp, &QPushButton::clicked, this, [this] { OpenHelp(QStringLiteral("logon/") + HelpTopic()); });
  connect(cbbRecentDatabases, &QComboBox::activated, this,
          [this](int index) { LoadEntry(cbbRecentDatabases->itemText(index)); });
  // Lets eventFilter catch the opening of the drop-down.
  cbbDatabase->installEventFilter(this);
  NameControlsForAccessibility(this);
}

void TLogonFormBase::SetFormUseMode(TFormUseMode mode) {
  mode_ = mode;
  const bool switching = mode == TFormUseMode::fumSwitchLogon;
  // Switch mode only shows settings, so the connect button, the help button and the status label
  // are hidden.
  btnConnect->setVisible(!switching);
  btnHelp->setVisible(!switching);
  lblConnect->setVisible(!switching);
  if (mode == TFormUseMode::fumConfig)
    btnConnect->setMinimumWidth(btnConnect->sizeHint().width() + 16);
  if (mode == TFormUseMode::fumSingleLogon)
    setWindowTitle(QStringLiteral("Logon - Quorvane"));
  btnConnect->setText(mode == TFormUseMode::fumConfig ? QStringLiteral("Test Connection") : QStringLiteral("Connect"));
  ShowNotConnected();
}

void TLogonFormBase::ShowNotConnected() {
  // Config mode shows no status text before a test.
  SetStatus(lblConnect, mode_ == TFormUseMode::fumConfig ? QString() : QStringLiteral("Not Connected."));
}

bool TLogonFormBase::FillRecent(const QStringList &entries, const QString &last) {
  cbbRecentDatabases->clear();
  cbbRecentDatabases->addItems(entries);
  if (entries.isEmpty())
    return false;
  // indexOf gives -1 when last is missing, and max turns that into the first entry: entries
  // {"a","b"} with last "c" load "a".
  const int index = std::max(0, static_cast<int>(entries.indexOf(last)));
  cbbRecentDatabases->setCurrentIndex(index);
  LoadEntry(entries[index]);
  return true;
}

void TLogonFormBase::SetControlsEnabled(bool enabled) {
  // Only direct children are switched; nested widgets follow the enabled state of their parent.
  for (QWidget *child : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
    child->setEnabled(enabled);
  if (enabled)
    InitEnabledState();
}

void TLogonFormBase::DoConnect() {
  if (Busy() || !CheckInput())
    return;
  SetStatus(lblConnect, QStringLiteral("Connecting ..."));
  std::function<void()> work;
  try {
    ReadOption();
    // A failure while reading or preparing is reported here, before any worker starts, by the
    // status, an error box and ConnectFailed.
    work = ConnectWork();
  } catch (const std::exception &e) {
    SetStatus(lblConnect, QStringLiteral("Cannot Connect."), QStringLiteral("red"));
    ShowError(this, QString::fromUtf8(e.what()));
    emit ConnectFailed(QString::fromUtf8(e.what()));
    return;
  }
  SetControlsEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Reset before the start so that an earlier cancel does not affect this connection.
  abandoned_ = false;
  // The completion handler receives an empty error on success.
  task_.Start(this, std::move(work), [this](const QString &error) {
    QApplication::restoreOverrideCursor();
    SetControlsEnabled(true);
    // A cancelled attempt emits no signal: a connection that succeeded is closed, and a failed one
    // is dropped without a message.
    if (abandoned_) {
      abandoned_ = false;
      if (error.isEmpty())
        Disconnect();
      ShowNotConnected();
      return;
    }
    if (error.isEmpty()) {
      try {
        // A failure while saving the entry is only logged; the connection still counts as made.
        AfterConnect();
      } catch (const std::exception &e) {
        TLog::Global().Debug(QString::fromUtf8(e.what()));
      }
      SetStatus(lblConnect,
                mode_ == TFormUseMode::fumConfig ? QStringLiteral("Successful!") : QStringLiteral("Connected."),
                QStringLiteral("green"));
      emit Connected();
      // A standalone logon window closes itself: a dialog is accepted, and any other window is
      // closed.
      if (mode_ == TFormUseMode::fumSingleLogon) {
        if (auto *dialog = qobject_cast<QDialog *>(window()))
          dialog->accept();
        else
          window()->close();
      }
      return;
    }
    SetStatus(lblConnect, QStringLiteral("Cannot Connect."), QStringLiteral("red"));
    ShowError(this, error);
    emit ConnectFailed(error);
  });
}

void TLogonFormBase::Abandon() {
  if (task_.Busy())
    abandoned_ = true;
}

bool TLogonFormBase::eventFilter(QObject *watched, QEvent *event) {
  // The check on isEnabled skips this while the controls are disabled during a connect.
  if (watched == cbbDatabase && cbbDatabase->isEnabled()) {
    bool opens = event->type() == QEvent::MouseButtonPress;
    if (event->type() == QEvent::KeyPress) {
      const auto *key = static_cast<QKeyEvent *>(event);
      // A mouse press, F4 or Alt+Down open the drop-down.
      opens = key->key() == Qt::Key_F4 || (key->key() == Qt::Key_Down && (key->modifiers() & Qt::AltModifier));
    }
    // A fetch starts when nothing was listed yet or the text changed since the last list.
    // Returning true swallows the event, and the popup opens after the fetch.
    if (opens && (!listed_ || listedFor_ != cbbDatabase->currentText())) {
      DropDownDatabases();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TLogonFormBase::DropDownDatabases() {
  if (Busy() || !CheckInput())
    return;
  std::function<QStringList()> list;
  try {
    ReadOption();
    list = DatabaseListWork();
  } catch (const std::exception &e) {
    ShowError(this, QString::fromUtf8(e.what()));
    return;
  }
  // No work means this type has no database list, so nothing is started.
  if (!list)
    return;
  // Shared so that the worker's write and the completion handler's read use the same list.
  auto names = std::make_shared<QStringList>();
  // Kept to select the typed name again after the combo is refilled.
  const QString typed = cbbDatabase->currentText();
  listTask_.Start(
      this, [list = std::move(list), names] { *names = list(); },
      [this, names, typed](const QString &error) {
        // A listing may close the side's connection (the database form does so), so the status is
        // reset when it is no longer connected.
        if (!IsConnected())
          ShowNotConnected();
        if (!error.isEmpty()) {
          ShowError(this, error);
          return;
        }
        cbbDatabase->clear();
        cbbDatabase->addItems(*names);
        // The typed name is selected if it is present, else the first name: typed "sales" with
        // names {"admin","sales"} selects index 1.
        const int index = static_cast<int>(names->indexOf(typed));
        if (index >= 0)
          cbbDatabase->setCurrentIndex(index);
        else if (!names->isEmpty())
          cbbDatabase->setCurrentIndex(0);
        listed_ = true;
        // Records the text after selection, so opening again without edits shows the cached list.
        listedFor_ = cbbDatabase->currentText();
        emit DatabasesListed();
        if (isVisible())
          cbbDatabase->showPopup();
      });
}

} // namespace quorvane
