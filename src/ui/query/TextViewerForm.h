#pragma once

#include <QDialog>

namespace quorvane {

// A read-only text with Copy and Close: the database information, the log,
// a table's structure, a long value of the grid.
class TTextViewerForm : public QDialog {
  Q_OBJECT

public:
  TTextViewerForm(const QString &caption, const QString &text, QWidget *parent = nullptr);
  QString Text() const;
};

} // namespace quorvane
