/*
 * Gives a form's controls accessible names taken from their captions or tooltips, and sets the
 * text and colour of status widgets.
 */
#include "ui/UiPackage.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>

namespace quorvane {

namespace {

// "&Name:" becomes "Name": every ampersand and one trailing colon are removed, then surrounding
// spaces trimmed.
QString PlainCaption(QString text) {
  text.remove(QLatin1Char('&'));
  if (text.endsWith(QLatin1Char(':')))
    text.chop(1);
  return text.trimmed();
}

} // namespace

// Three passes, each touching only controls that have no accessible name yet, so earlier passes
// win: label buddies take their label's caption, buttons their caption or else their tooltip, and
// any other named widget except labels and Qt's own "qt_" widgets takes its tooltip.
void NameControlsForAccessibility(QWidget *form) {
  for (QLabel *label : form->findChildren<QLabel *>()) {
    QWidget *buddy = label->buddy();
    if (buddy != nullptr && buddy->accessibleName().isEmpty())
      buddy->setAccessibleName(PlainCaption(label->text()));
  }
  for (QAbstractButton *button : form->findChildren<QAbstractButton *>()) {
    if (button->accessibleName().isEmpty()) {
      const QString caption = PlainCaption(button->text());
      button->setAccessibleName(caption.isEmpty() ? button->toolTip() : caption);
    }
  }
  for (QWidget *widget : form->findChildren<QWidget *>()) {
    if (widget->accessibleName().isEmpty() && !widget->objectName().isEmpty() &&
        !widget->objectName().startsWith(QLatin1String("qt_")) && qobject_cast<QLabel *>(widget) == nullptr &&
        !widget->toolTip().isEmpty())
      widget->setAccessibleName(PlainCaption(widget->toolTip()));
  }
}

void SetStatus(QWidget *label, const QString &text, const QString &colour) {
  if (auto *asLabel = qobject_cast<QLabel *>(label))
    asLabel->setText(text);
  // The whole style sheet is replaced, so any other style on the widget is lost; an empty colour
  // clears it. Only labels get the text.
  label->setStyleSheet(colour.isEmpty() ? QString() : QStringLiteral("color: ") + colour + QLatin1Char(';'));
}

} // namespace quorvane
