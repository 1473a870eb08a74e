/*
 * Helpers for table widget grids. They make items that are check boxes or text cells, read-only
 * unless asked otherwise, and read or set check states by column. They also move focus to a cell,
 * size the columns, and pick a combo-box entry by its text.
 */
#include "ui/widgets/GridCells.h"

#include <QComboBox>
#include <QHeaderView>
#include <QTableWidget>

#include <algorithm>

namespace quorvane {

QTableWidgetItem *CheckItem(bool on) {
  auto *item = new QTableWidgetItem;
  // ItemIsEditable is left out, so the cell changes only through its check box.
  item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  return item;
}

QTableWidgetItem *TextItem(const QString &text, bool editable) {
  auto *item = new QTableWidgetItem(text);
  if (!editable)
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  return item;
}

bool IsChecked(const QTableWidget *grid, int row, int column) {
  const QTableWidgetItem *item = grid->item(row, column);
  // A cell without an item counts as unchecked.
  return item != nullptr && item->checkState() == Qt::Checked;
}

void TickColumn(QTableWidget *grid, bool on, int column) {
  // Rows with no item in the column are skipped, not filled.
  for (int row = 0; row < grid->rowCount(); ++row)
    if (QTableWidgetItem *item = grid->item(row, column))
      item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

void FocusRow(QTableWidget *grid, int row, int column) {
  grid->setFocus();
  grid->setCurrentCell(row, column);
}

void FitColumns(QTableWidget *grid, std::initializer_list<int> stretching) {
  QHeaderView *header = grid->horizontalHeader();
  // Turned off first, so the last column does not also take the spare width unless it is listed in
  // stretching.
  header->setStretchLastSection(false);
  for (int column = 0; column < grid->columnCount(); ++column)
    header->setSectionResizeMode(column, std::find(stretching.begin(), stretching.end(), column) != stretching.end()
                                             ? QHeaderView::Stretch
                                             : QHeaderView::ResizeToContents);
  grid->setWordWrap(false);
}

void SelectText(QComboBox *combo, const QString &text) {
  const int at = combo->findText(text);
  // An editable combo that lacks the entry shows the text as typed; a fixed one is left with no
  // entry chosen (index -1).
  if (at >= 0)
    combo->setCurrentIndex(at);
  else if (combo->isEditable())
    combo->setCurrentText(text);
  else
    combo->setCurrentIndex(-1);
}

} // namespace quorvane
