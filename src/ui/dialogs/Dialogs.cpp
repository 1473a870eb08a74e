/*
 * Routes every message box, question, file prompt, text prompt and desktop open through Ask. Ask
 * hands a TDialogRequest to the installed hook when one is set, and otherwise runs the Qt dialog
 * held in a lambda, so tests get answers without a modal loop. File dialogs turn the filter into
 * Qt's form with QtFilter. Each asking function returns the answer's value only when it was
 * accepted. ReadTextFile and SaveTextAs report failures through ShowError, so a hook sees those
 * errors too.
 */
#include "ui/dialogs/Dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QSaveFile>
#include <QStringList>
#include <QUrl>

#include <utility>

namespace quorvane {

namespace {

// A function-local static, empty until SetDialogHook installs one; every request in the process
// reads this same hook.
TDialogHook &Hook() {
  static TDialogHook hook;
  return hook;
}

// An empty caption falls back to the application's display name, so boxes that pass none still
// carry a title.
QString Caption(const QString &caption) { return caption.isEmpty() ? QApplication::applicationDisplayName() : caption; }

// The answer of the hook, or of the dialog the function shows.
TDialogAnswer Ask(const TDialogRequest &request, const std::function<TDialogAnswer()> &dialog) {
  // With a hook set, the dialog lambda never runs, so no widget is created and parent goes unused.
  if (Hook())
    return Hook()(request);
  return dialog();
}

} // namespace

// Swaps in the new hook and hands back the old one, so a test can restore it with a second call.
TDialogHook SetDialogHook(TDialogHook hook) { return std::exchange(Hook(), std::move(hook)); }

QString QtFilter(const QString &filter) {
  QStringList parts = filter.split(QLatin1Char('|'));
  QStringList filters;
  // Keeps the even-numbered parts, which are the descriptions: "A (*.a)|*.a|B (*.b)|*.b" splits
  // into four parts and gives "A (*.a);;B (*.b)". A filter without '|' is one part and comes back
  // unchanged.
  for (qsizetype i = 0; i < parts.size(); i += 2)
    filters << parts[i];
  return filters.join(QStringLiteral(";;"));
}

void ShowBusy(QWidget *parent) {
  ShowMessage(parent, QStringLiteral("Still busy with the previous request; try again when it is done."));
}

void ShowMessage(QWidget *parent, const QString &text) {
  Ask({TDialogRequest::Kind::Information, QString(), text, {}, {}}, [&] {
    QMessageBox::information(parent, Caption({}), text);
    return TDialogAnswer{true, {}};
  });
}

void ShowWarning(QWidget *parent, const QString &text) {
  Ask({TDialogRequest::Kind::Warning, QString(), text, {}, {}}, [&] {
    QMessageBox::warning(parent, Caption({}), text);
    return TDialogAnswer{true, {}};
  });
}

void ShowError(QWidget *parent, const QString &text, const QString &caption) {
  Ask({TDialogRequest::Kind::Error, caption, text, {}, {}}, [&] {
    QMessageBox::critical(parent, Caption(caption), text);
    return TDialogAnswer{true, {}};
  });
}

bool Confirm(QWidget *parent, const QString &text) {
  return Ask({TDialogRequest::Kind::Confirm, QString(), text, {}, {}},
             [&] {
               const auto button = QMessageBox::question(parent, Caption({}), text,
                                                         QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
               return TDialogAnswer{button == QMessageBox::Ok, {}};
             })
      .accepted;
}

QString AskOpenFileName(QWidget *parent, const QString &caption, const QString &filter, const QString &folder) {
  const TDialogAnswer answer = Ask({TDialogRequest::Kind::OpenFile, caption, {}, filter, folder}, [&] {
    const QString name = QFileDialog::getOpenFileName(parent, caption, folder, QtFilter(filter));
    return TDialogAnswer{!name.isEmpty(), name};
  });
  // A hook may refuse and still send a value; a refused answer gives an empty name whatever that
  // value is.
  return answer.accepted ? answer.value : QString();
}

// The hook sees this as a Confirm request, the same as Confirm's, and accepted stands for Yes. The
// real box defaults to Yes, where Confirm's defaults to Cancel.
bool AskYesNo(QWidget *parent, const QString &text) {
  return Ask({TDialogRequest::Kind::Confirm, QString(), text, {}, {}},
             [&] {
               const auto button = QMessageBox::question(parent, Caption({}), text, QMessageBox::Yes | QMessageBox::No,
                                                         QMessageBox::Yes);
               return TDialogAnswer{button == QMessageBox::Yes, {}};
             })
      .accepted;
}

QString AskSaveFileName(QWidget *parent, const QString &caption, const QString &filter, const QString &suggested) {
  const TDialogAnswer answer = Ask({TDialogRequest::Kind::SaveFile, caption, {}, filter, suggested}, [&] {
    const QString name = QFileDialog::getSaveFileName(parent, caption, suggested, QtFilter(filter));
    return TDialogAnswer{!name.isEmpty(), name};
  });
  return answer.accepted ? answer.value : QString();
}

QString AskText(QWidget *parent, const QString &caption, const QString &label, const QString &value) {
  const TDialogAnswer answer = Ask({TDialogRequest::Kind::Text, caption, label, {}, value}, [&] {
    bool ok = false;
    // ok is false when the user cancels, so the text is dropped below even when it is not empty.
    const QString text = QInputDialog::getText(parent, caption, label, QLineEdit::Normal, value, &ok);
    return TDialogAnswer{ok, text};
  });
  return answer.accepted ? answer.value : QString();
}

std::optional<QString> ReadTextFile(QWidget *parent, const QString &fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) {
    ShowError(parent, QStringLiteral("Cannot open \"") + fileName + QStringLiteral("\": ") + file.errorString());
    return std::nullopt;
  }
  return QString::fromUtf8(file.readAll());
}

QString SaveTextAs(QWidget *parent, const QString &caption, const QString &filter, const QString &extension,
                   const QString &text) {
  QString name = AskSaveFileName(parent, caption, filter);
  if (name.isEmpty())
    return {};
  // Only a name without a suffix gets the extension: "report" with "sql" becomes "report.sql",
  // while "report.txt" stays as it is.
  if (QFileInfo(name).suffix().isEmpty())
    name += QLatin1Char('.') + extension;
  // Written beside the old file and put in its place only when complete: a
  // full disk leaves the old text, and the save is reported as failed.
  QSaveFile file(name);
  if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
    ShowError(parent, QStringLiteral("Cannot save \"") + name + QStringLiteral("\": ") + file.errorString());
    return {};
  }
  return name;
}

void OpenWithDesktop(const QString &url) {
  Ask({TDialogRequest::Kind::OpenUrl, QString(), url, {}, {}}, [&] {
    // A string containing "://" is taken as a URL; anything else, such as "/home/u/run.sh", is
    // taken as a local file path. Neither the hook's answer nor whether the desktop opened it is
    // passed back.
    const QUrl target = url.contains(QStringLiteral("://")) ? QUrl(url) : QUrl::fromLocalFile(url);
    return TDialogAnswer{QDesktopServices::openUrl(target), {}};
  });
}

} // namespace quorvane
