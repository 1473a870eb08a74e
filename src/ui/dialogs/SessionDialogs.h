#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QLineEdit;

namespace quorvane {

class TConvertSession;
class TConvertSessionFormMapper;
class TConvertSessionObjectFactory;
class TLogonOption;

// The four session kinds in the order the windows offer them.
inline constexpr const char *ConvertKinds[] = {"MongoCollectionToTable", "MongoQueryToTable",
                                               "MongoCollectionSetToTable", "MongoCollectionSetToTableSet"};

// "Save Session": the session file's name, checked and made before the
// dialog closes.
class TSessionSaveDlg : public QDialog {
  Q_OBJECT

public:
  explicit TSessionSaveDlg(QWidget *parent = nullptr);

  void SetFileName(const QString &fileName);
  QString FileName() const;
  // The kind's "Description (*.x)|*.x" filter and extension (without its dot).
  void SetFilter(const QString &filter) { filter_ = filter; }
  void SetDefaultExt(const QString &extension) { defaultExt_ = extension; }
  void SetDescription(const QString &text);
  bool Saved() const { return saved_; }
  bool MakeBatch() const { return makeBatch_; }

  // The checks of OK: a name without a folder goes into the documents
  // folder's "Quorvane" (blanks made "_"), the extension is added, and the
  // file is made when missing. False, after a message, when it cannot be.
  bool CheckFileName();

private:
  void Accept(bool makeBatch);

  QLineEdit *edtSessionFile;
  QLabel *lblDescription;
  QString filter_;
  QString defaultExt_;
  bool saved_ = false;
  bool makeBatch_ = false;
};

// Asks to save a changed session and saves it through the save dialog.
class TSessionManager {
public:
  // Opens the script dialog for a saved session file; may be empty.
  std::function<void(const QString &sessionFile)> MakeBatchFile;

  // Whether the user wants to save: never for a blank or unchanged
  // session; otherwise "Save changed session now?" with its caption.
  bool AskSave(TConvertSession &session, QWidget *parent);
  // The save dialog, then the file (with ".bak" of the old one) and the
  // recent list; then the script dialog when asked. Whether the session
  // file exists afterwards. Raises when the file cannot be written.
  bool SaveSession(TConvertSession &session, QWidget *parent);
};

// The wizard's saving and loading of its session.
class TConvertSessionSaveLoadAgent {
public:
  TConvertSessionSaveLoadAgent(TConvertSession &session, TConvertSessionFormMapper &mapper, TSessionManager &manager)
      : session_(session), mapper_(mapper), manager_(manager) {}

  // Before the wizard closes: whether it may. A changed session is offered
  // for saving; a save that fails says why and keeps the wizard open.
  bool QueryClose(QWidget *parent);
  // The wizard's Save Session command.
  bool Save(QWidget *parent);
  // After the session was read from the file and shown: its keys are those
  // of the file, and the file heads the recent list.
  void Loaded();

private:
  TConvertSession &session_;
  TConvertSessionFormMapper &mapper_;
  TSessionManager &manager_;
};

// "Create Batch File": the shell script that runs a session unattended,
// with the logons stored in the session file, and its crontab line.
class TLogonBatchFileCreateDlg : public QDialog {
  Q_OBJECT

public:
  TLogonBatchFileCreateDlg(TLogonOption *source, TLogonOption *dest, QWidget *parent = nullptr);

  QString Executable; // the program the script starts; empty: this one

  // Presets the session file and the log and script names that go with it.
  void SetSessionFile(const QString &sessionFile);
  // OK: checks, writes and reports; false when the dialog stays.
  bool CreateFiles(bool schedule);

protected:
  void showEvent(QShowEvent *event) override;

private:
  void UpdateCrontab();
  void Schedule(const QString &line);

  TLogonOption *source_;
  TLogonOption *dest_;
  QLineEdit *edtSessionFile, *edtLogFile, *edtBatchFile, *edtCrontab;
};

// Shows the script dialog, for a session file or with empty names.
class TBatchFileCreator {
public:
  TLogonOption *SourceLogonOption = nullptr;
  TLogonOption *DestLogonOption = nullptr;
  QString Executable; // the program the script starts; empty: this one

  bool Execute(QWidget *parent) { return ExecuteFor(parent, QString()); }
  bool ExecuteFor(QWidget *parent, const QString &sessionFile);
};

// "Start a task - Quorvane": new wizards, saved sessions of each kind with
// their recent files, and whether it shows at start.
class TStartTaskDlg : public QDialog {
  Q_OBJECT

public:
  TStartTaskDlg(TConvertSessionObjectFactory &factory, QWidget *parent = nullptr);

signals:
  void NewWizard(const QString &convertType);
  // The open-session command of the kind (a file dialog).
  void OpenSessionOfKind(const QString &convertType);
  void OpenSessionFile(const QString &fileName);
};

} // namespace quorvane
