#pragma once

#include <QStringList>
#include <QStyledItemDelegate>

class QTableWidget;

namespace quorvane {

// A grid column whose cells are chosen from a list. Each cell holds its
// text like any other cell, so that it is drawn, copied and read by a screen
// reader as what it shows; a drop-down is there only while the cell is being
// edited. `editable` lets a cell take a text that is not in the list.
class TChoiceDelegate : public QStyledItemDelegate {
public:
  TChoiceDelegate(QTableWidget *grid, int column, bool editable);

  // The choices of every cell in the column.
  void SetChoices(const QStringList &choices) { choices_ = choices; }
  const QStringList &Choices() const { return choices_; }
  // The entry of the list that stands for `text` (compared without regard to
  // case where the list has no exact match), or `text` itself where any text
  // is taken, or the first entry.
  QString Choose(const QString &text) const;
  // The column whose cell names a row, for the drop-down's accessible name
  // ("Table of orders"); -1 names it by the column's caption alone.
  void SetRowNameColumn(int column) { rowNameColumn_ = column; }

  QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
  void setEditorData(QWidget *editor, const QModelIndex &index) const override;
  void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

private:
  QStringList choices_;
  bool editable_;
  int rowNameColumn_ = -1;
};

} // namespace quorvane
