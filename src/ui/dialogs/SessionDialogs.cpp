/*
 * Provides the dialogs and helpers around session files. The save dialog checks and creates the
 * file before it closes; TSessionManager asks whether to save and runs that dialog;
 * TConvertSessionSaveLoadAgent orders the mapper's calls around saving, closing and loading. The
 * batch dialog writes a shell script and its crontab line from the file names and the two logon
 * options, and can install that line; TBatchFileCreator shows it. The start dialog offers a new
 * wizard or a saved session for each kind in ConvertKinds, then closes itself.
 */
#include "ui/dialogs/SessionDialogs.h"

#include "app/AppFolders.h"
#include "app/AppSettings.h"
#include "app/LogonOption.h"
#include "app/RecentList.h"
#include "main/BatchScript.h"
#include "platform/Exception.h"
#include "session/ConvertSession.h"
#include "session/SessionObjectFactory.h"
#include "ui/dialogs/Dialogs.h"
#include "ui/widgets/UiPackage.h"
#include "ui/wizard/WizardFramework.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCommandLinkButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include "ui_BatchFileCreateDlg.h"
#include "ui_SessionSaveDlg.h"
#include "ui_StartTaskDlg.h"

namespace quorvane {

// --- Save Session ------------------------------------------------------------

TSessionSaveDlg::TSessionSaveDlg(QWidget *parent) : QDialog(parent) {
  // The generated form is built into this dialog and its controls are then looked up by object
  // name, so the names in the form and these strings must match.
  Ui::TSessionSaveDlg().setupUi(this);
  edtSessionFile = FindControl<QLineEdit>(this, QStringLiteral("edtSessionFile"));
  lblDescription = FindControl<QLabel>(this, QStringLiteral("lblDescription"));
  connect(FindControl<QToolButton>(this, QStringLiteral("btnBrowse")), &QToolButton::clicked, this, [this] {
    // The file dialog starts from the name in the edit, and that name is kept when the file dialog
    // is cancelled.
    const QString file = AskSaveFileName(this, QStringLiteral("Save Session"), filter_, FileName());
    if (!file.isEmpty())
      edtSessionFile->setText(file);
  });
  connect(FindControl<QPushButton>(this, QStringLiteral("OKBtn")), &QPushButton::clicked, this,
          [this] { Accept(false); });
  connect(FindControl<QPushButton>(this, QStringLiteral("btnSaveAndMakeBatch")), &QPushButton::clicked, this,
          [this] { Accept(true); });
  connect(FindControl<QPushButton>(this, QStringLiteral("CancelBtn")), &QPushButton::clicked, this, &QDialog::reject);
  NameControlsForAccessibility(this);
}

void TSessionSaveDlg::SetFileName(const QString &fileName) { edtSessionFile->setText(fileName); }

QString TSessionSaveDlg::FileName() const { return edtSessionFile->text(); }

void TSessionSaveDlg::SetDescription(const QString &text) { lblDescription->setText(text); }

bool TSessionSaveDlg::CheckFileName() {
  QString name = edtSessionFile->text().trimmed();
  if (name.isEmpty()) {
    ShowMessage(this, QStringLiteral("Please choose/enter Sessoin file."));
    edtSessionFile->setFocus();
    return false;
  }
  // A name with no '/' counts as bare: "nightly load" with extension "uld" becomes "<session
  // folder>/nightly_load.uld". Blanks are replaced only in such bare names.
  if (!name.contains(QLatin1Char('/'))) {
    const QString folder = DefaultSessionFolder();
    // mkpath makes the session folder and any missing parents, so the file can be created in it
    // below.
    QDir().mkpath(folder);
    name = folder + QLatin1Char('/') + name.replace(QLatin1Char(' '), QLatin1Char('_'));
  }
  if (QFileInfo(name).suffix().isEmpty())
    name += QLatin1Char('.') + defaultExt_;
  // The full name is written back, so FileName() after OK returns the name the session is saved
  // under.
  edtSessionFile->setText(name);
  // An existing file is not touched here; the save writes over it later.
  if (QFile::exists(name))
    return true;
  QFile file(name);
  // Writing one newline shows the folder is writable before the dialog closes. The file then
  // exists, and the later save replaces it.
  if (!file.open(QIODevice::WriteOnly) || file.write("\n") != 1) {
    ShowMessage(this, QStringLiteral("Can not create Session file \"") + name + QStringLiteral("\": ") +
                          file.errorString() + QStringLiteral(", please select another file."));
    edtSessionFile->setFocus();
    return false;
  }
  return true;
}

void TSessionSaveDlg::Accept(bool makeBatch) {
  // Recorded before the check, but the caller reads it only once Saved() is true.
  makeBatch_ = makeBatch;
  if (!CheckFileName())
    return;
  // Set only after the name has passed the check, so Cancel or a failed check leaves Saved()
  // false.
  saved_ = true;
  accept();
}

// --- Saving a session --------------------------------------------------------

bool TSessionManager::AskSave(TConvertSession &session, QWidget *parent) {
  // Nothing is asked for a blank or unchanged session, and false then means no save is wanted.
  if (session.IsBlank() || !session.IsChanged())
    return false;
  return AskYesNo(parent, QStringLiteral("Save changed session now?\r\n") + session.Caption());
}

bool TSessionManager::SaveSession(TConvertSession &session, QWidget *parent) {
  TSessionSaveDlg dialog(parent);
  dialog.SetFileName(session.FileName);
  dialog.SetFilter(session.FileFilter);
  dialog.SetDefaultExt(session.DefaultExt);
  dialog.SetDescription(QStringLiteral("Save Session (") +
                        session.Caption().replace(QStringLiteral("\r\n"), QStringLiteral("  ")) + QStringLiteral(")"));
  // The result of exec is not used; Saved() tells OK apart from Cancel.
  dialog.exec();
  QString file;
  if (dialog.Saved()) {
    file = dialog.FileName();
    session.SaveToFile(file);
    // SaveToFile may raise; the callers below catch that, and in that case the recent list is not
    // updated.
    TRecentList(session.RecentListKey).Add(file);
  }
  // Counts as saved only when a name was chosen and the file exists afterwards; a cancelled dialog
  // leaves file empty and gives false.
  const bool saved = !file.isEmpty() && QFile::exists(file);
  // The script dialog opens only after a successful save made with the batch button, and only when
  // a handler is set.
  if (saved && dialog.MakeBatch() && MakeBatchFile)
    MakeBatchFile(file);
  return saved;
}

bool TConvertSessionSaveLoadAgent::QueryClose(QWidget *parent) {
  try {
    // Pulls the pages' values into the session first, so AskSave judges what the pages hold now.
    mapper_.SaveAll();
  } catch (const std::exception &e) {
    // Values that cannot be taken from the pages cannot be saved either.
    return AskYesNo(parent, QStringLiteral("The session cannot be saved: ") + QString::fromUtf8(e.what()) +
                                QStringLiteral("\r\nClose without saving?"));
  }
  try {
    // A blank or unchanged session, or a No from the user, lets the wizard close without saving.
    if (!manager_.AskSave(session_, parent))
      return true;
    // Invalid values keep the wizard open and save nothing.
    if (!mapper_.ValidateAll())
      return false;
    manager_.SaveSession(session_, parent);
    return true; // also when the user cancels the save dialog
  } catch (const std::exception &e) {
    // Closing now would lose the session without a word: say why and stay.
    ShowError(parent, QStringLiteral("The session could not be saved: ") + QString::fromUtf8(e.what()));
    return false;
  }
}

bool TConvertSessionSaveLoadAgent::Save(QWidget *parent) {
  try {
    // Here the values are checked before they are taken from the pages, the reverse of
    // QueryClose's order; a failed check saves nothing.
    if (!mapper_.ValidateAll())
      return false;
    mapper_.SaveAll();
    // Returns whether the session file exists afterwards, so a cancelled save dialog gives false.
    return manager_.SaveSession(session_, parent);
  } catch (const std::exception &e) {
    ShowError(parent, QStringLiteral("The session could not be saved: ") + QString::fromUtf8(e.what()));
    return false;
  }
}

void TConvertSessionSaveLoadAgent::Loaded() {
  // The pages may tidy what they were given; what they hold now is what
  // the file holds.
  try {
    mapper_.SaveAll();
  } catch (const std::exception &) {
    // The keys as loaded then.
  }
  // Marked unchanged after the pages have tidied their values, so closing a just-loaded session
  // does not offer to save it.
  session_.MarkUnchanged();
  TRecentList(session_.RecentListKey).Add(session_.FileName);
}

// --- Create Batch File -------------------------------------------------------

TLogonBatchFileCreateDlg::TLogonBatchFileCreateDlg(TLogonOption *source, TLogonOption *dest, QWidget *parent)
    : QDialog(parent), source_(source), dest_(dest) {
  Ui::TLogonBatchFileCreateDlg().setupUi(this);
  edtSessionFile = FindControl<QLineEdit>(this, QStringLiteral("edtSessionFile"));
  edtLogFile = FindControl<QLineEdit>(this, QStringLiteral("edtLogFile"));
  edtBatchFile = FindControl<QLineEdit>(this, QStringLiteral("edtBatchFile"));
  edtCrontab = FindControl<QLineEdit>(this, QStringLiteral("edtCrontab"));
  // One row per browse button: the session file is opened, while the log and the script are saved.
  // The session filter is in Qt's own form and the others are in the '|' form; QtFilter accepts
  // both.
  const struct {
    const char *button;
    QLineEdit *edit;
    const char *filter;
    bool save;
  } files[] = {
      {"btnSessionFile", edtSessionFile, "Session files (*.uld *.ulq *.uls *.ula)", false},
      {"btnLogFile", edtLogFile, "Log files (*.log)|*.log", true},
      {"btnBatchFile", edtBatchFile, "Shell scripts (*.sh)|*.sh", true},
  };
  for (const auto &file : files) {
    QLineEdit *edit = file.edit;
    const QString filter = QLatin1String(file.filter);
    const bool save = file.save;
    // The lambda copies edit, filter and save because the files array ends with the constructor.
    connect(FindControl<QToolButton>(this, QLatin1String(file.button)), &QToolButton::clicked, this,
            [this, edit, filter, save] {
              // The save dialogs start from the name already in the edit; the open dialog starts
              // in the working folder.
              const QString name = save ? AskSaveFileName(this, windowTitle(), filter, edit->text())
                                        : AskOpenFileName(this, windowTitle(), filter);
              if (!name.isEmpty())
                edit->setText(name);
            });
  }
  // Keeps the crontab line in step with every change to the script name.
  connect(edtBatchFile, &QLineEdit::textChanged, this, &TLogonBatchFileCreateDlg::UpdateCrontab);
  connect(FindControl<QPushButton>(this, QStringLiteral("btnCopyCrontab")), &QPushButton::clicked, this,
          [this] { QApplication::clipboard()->setText(edtCrontab->text()); });
  connect(FindControl<QPushButton>(this, QStringLiteral("OKBtn")), &QPushButton::clicked, this, [this] {
    if (CreateFiles(false))
      accept();
  });
  connect(FindControl<QPushButton>(this, QStringLiteral("btnSchedule")), &QPushButton::clicked, this, [this] {
    if (CreateFiles(true))
      accept();
  });
  connect(FindControl<QPushButton>(this, QStringLiteral("CancelBtn")), &QPushButton::clicked, this, &QDialog::reject);
  NameControlsForAccessibility(this);
}

void TLogonBatchFileCreateDlg::SetSessionFile(const QString &sessionFile) {
  TBatchOptions options;
  // TBatchOptions derives the session, log and script names from the session file. Setting the
  // script name also updates the crontab line through textChanged.
  options.NamesFor(sessionFile);
  edtSessionFile->setText(options.SessionFile);
  edtLogFile->setText(options.LogFile);
  edtBatchFile->setText(options.BatchFile);
}

void TLogonBatchFileCreateDlg::showEvent(QShowEvent *event) {
  const struct {
    TLogonOption *option;
    const char *type, *text, *role;
  } sides[] = {{source_, "lblSourceType", "lblSourceOption", " (Source DB)"},
               {dest_, "lblDestType", "lblDestOption", " (Target DB)"}};
  // Filled on each show, so the labels reflect the logon options as they are when the dialog
  // opens. A missing option leaves both of its labels empty.
  for (const auto &side : sides) {
    auto *type = FindControl<QLabel>(this, QLatin1String(side.type));
    auto *text = FindControl<QLabel>(this, QLatin1String(side.text));
    if (side.option == nullptr) {
      type->clear();
      text->clear();
      continue;
    }
    type->setText(side.option->GetTypeName() + QLatin1String(side.role));
    // The command line is shown with its password masked.
    text->setText(TBatchOptions::MaskPassword(side.option->GetCmdLineText()));
  }
  UpdateCrontab();
  QDialog::showEvent(event);
}

void TLogonBatchFileCreateDlg::UpdateCrontab() {
  TBatchOptions options;
  options.BatchFile = edtBatchFile->text().trimmed();
  // An empty script name gives an empty line rather than one that names no script.
  edtCrontab->setText(options.BatchFile.isEmpty() ? QString() : options.CrontabLine());
}

bool TLogonBatchFileCreateDlg::CreateFiles(bool schedule) {
  TBatchOptions options;
  options.SessionFile = edtSessionFile->text().trimmed();
  options.LogFile = edtLogFile->text().trimmed();
  options.BatchFile = edtBatchFile->text().trimmed();
  options.SourceLogonOption = source_;
  options.DestLogonOption = dest_;
  // Executable may be empty, which means this program.
  options.Executable = Executable;
  // A failed check shows the options' own error text and keeps the dialog open.
  if (!options.Validate()) {
    ShowMessage(this, options.ErrorText);
    return false;
  }
  try {
    options.Write();
  } catch (const std::exception &e) {
    ShowError(this, QString::fromUtf8(e.what()));
    return false;
  }
  // From here on the files exist, so the function returns true whatever happens with scheduling or
  // opening.
  ShowMessage(this, QStringLiteral("File ") + options.BatchFile + QStringLiteral(" Created."));
  if (schedule)
    Schedule(options.CrontabLine());
  else if (AskYesNo(this, QStringLiteral("Open the script in the editor?")))
    OpenWithDesktop(QFileInfo(options.BatchFile).absoluteFilePath());
  return true;
}

void TLogonBatchFileCreateDlg::Schedule(const QString &line) {
  // Nothing is changed without the user's OK.
  if (!Confirm(this, QStringLiteral("Add this line to your crontab (runs every night at 02:00)?\r\n") + line))
    return;
  try {
    // added is false when the line was already in the crontab, and the message then says it was
    // scheduled already.
    const bool added = TCrontab().Install(line);
    ShowMessage(this,
                (added ? QStringLiteral("The task is scheduled.") : QStringLiteral("The task was scheduled already.")) +
                    QStringLiteral("\r\nTo remove it, run \"crontab -e\" and delete the line:\r\n") + line);
  } catch (const std::exception &e) {
    // On failure the line is shown so the user can add it by hand.
    ShowError(this, QStringLiteral("The task could not be scheduled: ") + QString::fromUtf8(e.what()) +
                        QStringLiteral("\r\nAdd the line with \"crontab -e\" yourself:\r\n") + line);
  }
}

bool TBatchFileCreator::ExecuteFor(QWidget *parent, const QString &sessionFile) {
  TLogonBatchFileCreateDlg dialog(SourceLogonOption, DestLogonOption, parent);
  dialog.Executable = Executable;
  // Without a session file the names start empty.
  if (!sessionFile.isEmpty())
    dialog.SetSessionFile(sessionFile);
  // Accepted only when CreateFiles succeeded, because both of the dialog's accepting buttons
  // accept only then.
  return dialog.exec() == QDialog::Accepted;
}

// --- Start a task ------------------------------------------------------------

TStartTaskDlg::TStartTaskDlg(TConvertSessionObjectFactory &factory, QWidget *parent) : QDialog(parent) {
  Ui::TStartTaskDlg().setupUi(this);
  // The dialog deletes itself once closed. Qt defers that deletion to the event loop, so the
  // signals emitted after close() below still reach their receivers.
  setAttribute(Qt::WA_DeleteOnClose);
  // Paired by index with ConvertKinds: names[i] builds the controls' object names, and
  // ConvertKinds[i] is the kind the signals carry. Both arrays hold four entries, matching the
  // loop's count.
  const char *const names[] = {"CollectionToTable", "QueryToTable", "SimilarCollections", "CollectionsToTables"};
  for (int i = 0; i < 4; ++i) {
    const QString kind = QLatin1String(ConvertKinds[i]);
    const QString name = QLatin1String(names[i]);
    connect(FindControl<QCommandLinkButton>(this, QStringLiteral("lnk") + name), &QCommandLinkButton::clicked, this,
            [this, kind] {
              emit NewWizard(kind);
              close();
            });
    auto *open = FindControl<QToolButton>(this, QStringLiteral("btnOpen") + name);
    connect(open, &QToolButton::clicked, this, [this, kind] {
      close();
      emit OpenSessionOfKind(kind);
    });
    // The menu is parented to its button, which owns and deletes it.
    auto *recent = new QMenu(open);
    recent->setObjectName(QStringLiteral("pmRecent") + name);
    // Each kind's recent files are read once, when the dialog is built.
    const QStringList files = TRecentList(factory.GetFileSetting(kind).RecentListKey).Files();
    for (const QString &file : files)
      connect(recent->addAction(file), &QAction::triggered, this, [this, file] {
        close();
        emit OpenSessionFile(file);
      });
    if (files.isEmpty())
      recent->addAction(QStringLiteral("(no recent sessions)"))->setEnabled(false);
    open->setMenu(recent);
  }
  auto *notShow = FindControl<QCheckBox>(this, QStringLiteral("cbNotShowOnStart"));
  // The box shows the inverse of ShowLaunch. Each click stores and saves the setting at once,
  // whether or not a task is then chosen.
  notShow->setChecked(!TAppSettings::ShowLaunch);
  connect(notShow, &QCheckBox::clicked, this, [notShow] {
    TAppSettings::ShowLaunch = !notShow->isChecked();
    TAppSettings::Save();
  });
  connect(FindControl<QPushButton>(this, QStringLiteral("btnClose")), &QPushButton::clicked, this, &QDialog::close);
  NameControlsForAccessibility(this);
}

} // namespace quorvane
