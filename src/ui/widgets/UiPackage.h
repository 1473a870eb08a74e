#pragma once

#include "platform/Exception.h"

#include <QString>
#include <QWidget>

class QAbstractItemView;

namespace quorvane {

// The control of a form by its name, as the window logic finds the controls
// of a form: "Can not find '<name>' in '<form>'" when the form has no such
// control of that kind.
template <class T> T *FindControl(QWidget *form, const QString &name) {
  T *control = form->findChild<T *>(name);
  if (control == nullptr)
    throw Exception(QStringLiteral("Can not find '") + name + QStringLiteral("' in '") + form->objectName() +
                    QStringLiteral("'"));
  return control;
}

// Gives every control of the form without an accessible name the text of
// its label (a label's buddy) or its own caption, so that screen readers
// and desktop automation can find it.
void NameControlsForAccessibility(QWidget *form);

// The first control under `within`, in its window's tab chain, that takes
// input from the keyboard and is not a push or tool button (nor a tab bar);
// else the first control there that takes focus; else none.
QWidget *FirstField(QWidget *within);
// Focuses FirstField(within), when there is one.
void FocusFirstField(QWidget *within);
// The selected cells of a grid or tree as text: rows on lines, columns
// separated by tabs, in the order shown; a tree's items by their names.
QString SelectionText(const QAbstractItemView &view);

// Shows a status text in a colour: "red", "green" or empty for the usual.
void SetStatus(QWidget *label, const QString &text, const QString &colour = QString());

} // namespace quorvane
