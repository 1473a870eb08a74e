/*
 * Builds the read-only text dialog from its designer form, puts the text in its memo and wires
 * Copy to the clipboard and Close to closing. The dialog deletes itself once closed, so a caller
 * can show it and let go of it.
 */
#include "ui/query/TextViewerForm.h"

#include "ui/widgets/UiPackage.h"

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QPushButton>

#include "ui_TextViewerForm.h"

namespace quorvane {

TTextViewerForm::TTextViewerForm(const QString &caption, const QString &text, QWidget *parent) : QDialog(parent) {
  Ui::TTextViewerForm().setupUi(this);
  setWindowTitle(caption);
  setAttribute(Qt::WA_DeleteOnClose);
  auto *memo = FindControl<QPlainTextEdit>(this, QStringLiteral("memText"));
  memo->setPlainText(text);
  // The memo is read when Copy is clicked, so the clipboard gets the full text as the memo holds
  // it then.
  connect(FindControl<QPushButton>(this, QStringLiteral("btnCopy")), &QPushButton::clicked, this,
          [memo] { QApplication::clipboard()->setText(memo->toPlainText()); });
  connect(FindControl<QPushButton>(this, QStringLiteral("btnClose")), &QPushButton::clicked, this, &QDialog::close);
  NameControlsForAccessibility(this);
}

QString TTextViewerForm::Text() const { return findChild<QPlainTextEdit *>(QStringLiteral("memText"))->toPlainText(); }

} // namespace quorvane
