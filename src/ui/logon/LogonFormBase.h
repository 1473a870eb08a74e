#pragma once

#include "ui/widgets/BackgroundTask.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;

namespace quorvane {

// How a logon form is used: to test settings, as a logon window of its own,
// as a page of the combined logon dialog, or only to show settings.
enum class TFormUseMode { fumConfig, fumSingleLogon, fumMultiLogon, fumSwitchLogon };

// What the MongoDB and the database logon forms share: the named controls
// lblConnect, btnConnect, btnHelp and cbbRecentDatabases, the modes, the
// status texts, connecting off the GUI thread, and the database list fetched
// when the database drop-down opens.
class TLogonFormBase : public QWidget {
  Q_OBJECT

public:
  void SetFormUseMode(TFormUseMode mode);
  TFormUseMode FormUseMode() const { return mode_; }
  virtual bool IsConnected() const = 0;
  // The connect action: checks, reads the settings and connects; the status
  // label and the signals tell how it went.
  void DoConnect();
  // Fetches the database list as the drop-down does, then opens it.
  void DropDownDatabases();
  bool Busy() const { return task_.Busy() || listTask_.Busy(); }
  // Gives up the connection being made (Cancel while connecting): when it
  // comes, it is closed again without a word.
  void Abandon();
  // Fills the controls again from the remembered entries.
  virtual void InitControls() = 0;

signals:
  void Connected();
  void ConnectFailed(const QString &message);
  void DatabasesListed();

protected:
  explicit TLogonFormBase(QWidget *parent);
  // Finds the shared controls; call after the form is set up.
  void BindControls();
  bool eventFilter(QObject *watched, QEvent *event) override;

  virtual bool CheckInput() = 0;
  virtual void ReadOption() = 0;
  // Prepared on the GUI thread, run on a worker: opens the connection.
  virtual std::function<void()> ConnectWork() = 0;
  // On the GUI thread after a connection that works: remembers the entry.
  virtual void AfterConnect() = 0;
  // Closes the side's connection.
  virtual void Disconnect() = 0;
  // Enables the controls that depend on others (after a busy spell).
  virtual void InitEnabledState() {}
  // Prepared on the GUI thread, run on a worker: the database names.
  virtual std::function<QStringList()> DatabaseListWork() = 0;
  // The help topic of the form ("mongo_logon.html").
  virtual QString HelpTopic() const = 0;
  virtual void LoadEntry(const QString &entryName) = 0;
  // Fills the recent list and loads the last entry used (or the first);
  // false when there are no entries.
  bool FillRecent(const QStringList &entries, const QString &last);
  void ShowNotConnected();

  QLabel *lblConnect = nullptr;
  QPushButton *btnConnect = nullptr;
  QPushButton *btnHelp = nullptr;
  QComboBox *cbbRecentDatabases = nullptr;
  QComboBox *cbbDatabase = nullptr;

private:
  void SetControlsEnabled(bool enabled);

  TFormUseMode mode_ = TFormUseMode::fumMultiLogon;
  TBackgroundTask task_;
  TBackgroundTask listTask_;
  bool abandoned_ = false;
  QString listedFor_;
  bool listed_ = false;
};

} // namespace quorvane
