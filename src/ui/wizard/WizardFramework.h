#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace quorvane {

class TDataConvertModel;
class TDBObjectFactory;
class TMongoConnection;

// What the pages of a wizard work with: the two connections of the logon,
// and the main window's SQL window for showing a result.
struct TWizardContext {
  TMongoConnection *Mongo = nullptr;
  TDBObjectFactory *DB = nullptr;
  // Reopens a destination connection that was lost; false when it cannot.
  std::function<bool()> EnsureConnected;
  // Opens a SQL window that runs the statement at once.
  std::function<void(const QString &sql)> OpenSql;
  // Opens the script dialog for a saved session file.
  std::function<void(const QString &sessionFile)> MakeBatchFile;
  std::vector<const void *> Locks() const;
};

// Runs work that asks a server for a page: on a thread of its own, holding
// the connections, while the window waits disabled, unclosable and saying so
// in its status line (a child label "lblStatus", where it has one); every
// other window takes input meanwhile. An error of the work is raised here,
// on the GUI thread.
void AwaitServerWork(QWidget *window, const std::vector<const void *> &locks, const std::function<void()> &work);

// The controls of a page whose change events count as the user's changes.
// While a controller writes values into them the events are held back.
class TDataConvertView {
public:
  void RegisterEvent(QObject *control) { controls_.emplace_back(control); }
  void DisableEvents();
  void EnableEvents();
  bool EventsDisabled() const { return disabled_; }

private:
  std::vector<QPointer<QObject>> controls_;
  std::vector<bool> wasBlocked_;
  bool disabled_ = false;
};

// Holds a view's events back for a scope.
class TEventsHeld {
public:
  explicit TEventsHeld(TDataConvertView &view) : view_(view) { view_.DisableEvents(); }
  ~TEventsHeld() { view_.EnableEvents(); }
  TEventsHeld(const TEventsHeld &) = delete;
  TEventsHeld &operator=(const TEventsHeld &) = delete;

private:
  TDataConvertView &view_;
};

// Moves values between the controls of a page and one option object, and
// checks them before the wizard goes on. Sub-controllers edit parts of the
// same page.
class TDataConvertController {
public:
  virtual ~TDataConvertController() = default;
  TDataConvertController() = default;
  TDataConvertController(const TDataConvertController &) = delete;
  TDataConvertController &operator=(const TDataConvertController &) = delete;

  std::function<void(TDataConvertController *sender)> OnChange;

  virtual void SaveSessionOptions() {}
  virtual void LoadSessionOptions() {}
  virtual void InitUI() {}
  virtual bool Validate() { return true; }

  // Finds the controls on the page (missing ones raise "Can not find ...").
  void SetPage(QWidget *page);
  QWidget *Page() const { return page_; }
  // The option object whose after-load step runs on a change, and the
  // connections that step uses.
  void SetModel(TDataConvertModel *model) { model_ = model; }
  void SetModelLocks(std::vector<const void *> locks) { modelLocks_ = std::move(locks); }

  // Wrapped errors: "Can not load session" / "Can not save session", the
  // cause in the log.
  void LoadTree();
  void SaveTree();
  bool ValidateTree();
  void SaveAndNotify();
  // The model reads what its options name, then OnChange.
  void Changed();
  // A user's change: the controls into the options, then Changed.
  void ViewChanged();

protected:
  void AddSub(TDataConvertController *sub);
  TDataConvertView View;
  // Server work of the page, with the window waiting.
  void ServerWork(const std::vector<const void *> &locks, const std::function<void()> &work);

private:
  QWidget *page_ = nullptr;
  TDataConvertModel *model_ = nullptr;
  std::vector<TDataConvertController *> subs_;
  std::vector<const void *> modelLocks_;
};

// A wizard's top controllers in order.
class TConvertSessionFormMapper {
public:
  void Add(TDataConvertController *controller) { controllers_.push_back(controller); }
  void LoadAll();
  void SaveAll();
  bool ValidateAll();

private:
  std::vector<TDataConvertController *> controllers_;
};

} // namespace quorvane
