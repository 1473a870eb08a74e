/*
 * Helpers that work on whole forms and item views. They give controls accessible names from
 * labels, captions or tooltips, and find the first input field by walking the window's focus
 * chain. They also copy a view's selection as tab-separated text and show a status text in a
 * colour.
 */
#include "ui/widgets/UiPackage.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>

#include <algorithm>
#include <map>

namespace quorvane {

namespace {

// "&Name:" becomes "Name": ampersands dropped, one trailing colon cut, blanks trimmed.
QString PlainCaption(QString text) {
  text.remove(QLatin1Char('&'));
  if (text.endsWith(QLatin1Char(':')))
    text.chop(1);
  return text.trimmed();
}

} // namespace

void NameControlsForAccessibility(QWidget *form) {
  // Three passes, each naming only controls still unnamed: buddies of labels, then buttons by
  // caption (tooltip when the caption is empty), then other widgets by tooltip. So a label's text
  // wins over its control's tooltip.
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
    // Widgets without an object name, Qt's own "qt_" children and labels are left out.
    if (widget->accessibleName().isEmpty() && !widget->objectName().isEmpty() &&
        !widget->objectName().startsWith(QLatin1String("qt_")) && qobject_cast<QLabel *>(widget) == nullptr &&
        !widget->toolTip().isEmpty())
      widget->setAccessibleName(PlainCaption(widget->toolTip()));
  }
}

QWidget *FirstField(QWidget *within) {
  QWidget *window = within->window();
  QWidget *firstFocusable = nullptr;
  // The focus chain is a ring, so the walk ends when it reaches the window again.
  for (QWidget *w = window->nextInFocusChain(); w != nullptr && w != window; w = w->nextInFocusChain()) {
    if (!within->isAncestorOf(w) || !w->isEnabled() || !w->isVisibleTo(window) ||
        (w->focusPolicy() & Qt::TabFocus) == 0)
      continue;
    // Buttons and tab bars are only kept as a fallback; the first other focusable control wins at
    // once.
    if (qobject_cast<QPushButton *>(w) == nullptr && qobject_cast<QToolButton *>(w) == nullptr &&
        qobject_cast<QTabBar *>(w) == nullptr)
      return w;
    if (firstFocusable == nullptr)
      firstFocusable = w;
  }
  return firstFocusable;
}

void FocusFirstField(QWidget *within) {
  if (QWidget *field = FirstField(within))
    field->setFocus(Qt::TabFocusReason);
}

QString SelectionText(const QAbstractItemView &view) {
  QModelIndexList cells =
      view.selectionModel() != nullptr ? view.selectionModel()->selectedIndexes() : QModelIndexList();
  // With nothing selected, the current cell alone is copied.
  if (cells.isEmpty() && view.currentIndex().isValid())
    cells << view.currentIndex();
  // Rows in the order shown (a tree's by where they stand in it), each row's
  // cells left to right.
  const auto rowKey = [&view](const QModelIndex &cell) { return view.visualRect(cell).top(); };
  // Keyed by the cell's top on screen, then its model row, so rows sort as shown. The inner map
  // sorts cells by column: cells (row 2, column 1) and (row 2, column 0) give their texts in the
  // order column 0, column 1.
  std::map<std::pair<int, int>, std::map<int, QString>> rows;
  for (const QModelIndex &cell : cells)
    rows[{rowKey(cell), cell.row()}][cell.column()] = cell.data(Qt::DisplayRole).toString();
  QStringList lines;
  for (const auto &[where, row] : rows) {
    QStringList texts;
    for (const auto &[column, text] : row)
      texts << text;
    lines << texts.join(QLatin1Char('\t'));
  }
  return lines.join(QLatin1Char('\n'));
}

void SetStatus(QWidget *label, const QString &text, const QString &colour) {
  if (auto *asLabel = qobject_cast<QLabel *>(label))
    asLabel->setText(text);
  // "red" gives "color: red;", and an empty colour clears the style sheet. The text is set only on
  // a label, but the colour on any widget.
  label->setStyleSheet(colour.isEmpty() ? QString() : QStringLiteral("color: ") + colour + QLatin1Char(';'));
}

} // namespace quorvane
