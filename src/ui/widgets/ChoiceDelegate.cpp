/*
 * Puts a combo-box editor on one column of a table widget. createEditor fills it with the choices
 * and gives it an accessible name. setEditorData picks the cell's text in it. setModelData writes
 * the combo's text back only when it changed. Choose maps any text onto the list.
 */
#include "ui/widgets/ChoiceDelegate.h"

#include <QComboBox>
#include <QTableWidget>

namespace quorvane {

TChoiceDelegate::TChoiceDelegate(QTableWidget *grid, int column, bool editable)
    : QStyledItemDelegate(grid), editable_(editable) {
  grid->setItemDelegateForColumn(column, this);
}

QString TChoiceDelegate::Choose(const QString &text) const {
  // An exact match comes first, then the first match that ignores case: with choices Text and
  // TEXT, "text" gives Text.
  if (choices_.contains(text))
    return text;
  for (const QString &choice : choices_)
    if (choice.compare(text, Qt::CaseInsensitive) == 0)
      return choice;
  if (editable_)
    return text;
  // With no choices at all this is an empty string.
  return choices_.value(0);
}

QWidget *TChoiceDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const {
  auto *combo = new QComboBox(parent);
  combo->setEditable(editable_);
  combo->addItems(choices_);
  QString name = index.model()->headerData(index.column(), Qt::Horizontal).toString();
  if (rowNameColumn_ >= 0)
    name += QStringLiteral(" of ") + index.siblingAtColumn(rowNameColumn_).data().toString();
  combo->setAccessibleName(name);
  // A choice made from the list lands at once, without leaving the cell.
  auto *self = const_cast<TChoiceDelegate *>(this);
  // commitData is a signal of the delegate, which this const method reaches through the cast;
  // activated fires only on a pick from the list.
  QObject::connect(combo, &QComboBox::activated, self, [self, combo] { emit self->commitData(combo); });
  return combo;
}

void TChoiceDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const {
  auto *combo = static_cast<QComboBox *>(editor);
  const QString text = index.data(Qt::EditRole).toString();
  const int at = combo->findText(text);
  if (at >= 0)
    combo->setCurrentIndex(at);
  else
    combo->setCurrentText(text);
}

void TChoiceDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const {
  const QString text = static_cast<QComboBox *>(editor)->currentText();
  // An unchanged text is not written, so no change signal is raised for it.
  if (model->data(index, Qt::EditRole).toString() != text)
    model->setData(index, text, Qt::EditRole);
}

} // namespace quorvane
