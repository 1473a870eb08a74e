#pragma once

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace quorvane {

// Every question and message the windows put to the user goes through here,
// so that tests (and desktop automation) can answer them without a modal
// loop: a hook, when set, answers instead of the dialog.
struct TDialogRequest {
  enum class Kind { Information, Warning, Error, Confirm, OpenFile, SaveFile, Text, OpenUrl };
  Kind kind = Kind::Information;
  QString caption;
  QString text;   // the message, the question, the URL
  QString filter; // file dialogs: "Description (*.ext)"
  QString value;  // file dialogs: the suggested name; Text: the default value
};

struct TDialogAnswer {
  bool accepted = false;
  QString value; // the file chosen, the text entered
};

using TDialogHook = std::function<TDialogAnswer(const TDialogRequest &)>;

// Installs the hook (empty: real dialogs again); returns the one before.
TDialogHook SetDialogHook(TDialogHook hook);

void ShowMessage(QWidget *parent, const QString &text);
// Says that a request waits for the previous one of the same window, instead
// of dropping it without a word.
void ShowBusy(QWidget *parent);
void ShowWarning(QWidget *parent, const QString &text);
void ShowError(QWidget *parent, const QString &text, const QString &caption = QString());
// OK / Cancel; true for OK.
bool Confirm(QWidget *parent, const QString &text);
// Yes / No; true for Yes.
bool AskYesNo(QWidget *parent, const QString &text);
// Empty when the user cancels. filter is the design's "Description (*.x)|*.x"
// or Qt's own form.
// The dialog starts in folder (the working folder when empty).
QString AskOpenFileName(QWidget *parent, const QString &caption, const QString &filter,
                        const QString &folder = QString());
QString AskSaveFileName(QWidget *parent, const QString &caption, const QString &filter,
                        const QString &suggested = QString());
// The text entered; Cancel gives an empty text.
QString AskText(QWidget *parent, const QString &caption, const QString &label, const QString &value = QString());
// The text of a file (UTF-8); none, after an error box saying why, when it
// cannot be read.
std::optional<QString> ReadTextFile(QWidget *parent, const QString &fileName);
// Asks for a file name (the extension added to a name without one) and
// writes the text; the name written, or empty when cancelled or when the
// file could not be written (an error box says why).
QString SaveTextAs(QWidget *parent, const QString &caption, const QString &filter, const QString &extension,
                   const QString &text);
// Opens a file or web address with the desktop's program for it.
void OpenWithDesktop(const QString &url);

// "Description (*.uld)|*.uld" as Qt writes a filter ("Description (*.uld)").
QString QtFilter(const QString &filter);

} // namespace quorvane
