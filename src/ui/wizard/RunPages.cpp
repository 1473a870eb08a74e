/*
 * Controllers for three run-related wizard pages: a preview grid of the source's sample rows under
 * destination field names, the choice between all rows or a part of them, and the error limit with
 * a log file. InitUI finds each page's widgets by object name, and LoadSessionOptions copies
 * options into them. The rows-select and misc controllers copy the widgets back in
 * SaveSessionOptions. The preview grid keeps column 0 for row numbers and puts source column c in
 * grid column c+1. A field map change refills only the headers and hidden columns, leaving the
 * rows as they are.
 */
#include "ui/wizard/RunPages.h"

#include "app/AppFolders.h"
#include "engine/ConvertOptions.h"
#include "engine/ItemMap.h"
#include "ui/dialogs/CreateTableDlg.h"
#include "ui/dialogs/Dialogs.h"
#include "ui/widgets/UiPackage.h"

#include <QComboBox>
#include <QDate>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>

namespace quorvane {

void TGridPreviewController::InitUI() {
  grdPreview = FindControl<QTableWidget>(Page(), QStringLiteral("grdPreview"));
  // A preview only: no cell can be edited.
  grdPreview->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Values on one line each (a date's time stays beside it).
  grdPreview->setWordWrap(false);
  grdPreview->verticalHeader()->hide();
}

void TGridPreviewController::LoadSessionOptions() {
  // Rows come first because FillRows clears the grid, headers included, and sets the column count
  // that FillHeaders and HideColumns index into.
  FillRows();
  FillHeaders();
  HideColumns();
}

void TGridPreviewController::SourceChanged() { LoadSessionOptions(); }

void TGridPreviewController::FieldMapChanged() {
  FillHeaders();
  HideColumns();
}

void TGridPreviewController::Widen(int column, const QString &text) {
  // As wide as the longest value shown, up to a limit.
  constexpr int Widest = 240;
  const int width = grdPreview->columnWidth(column);
  // Text width plus 16 pixels of padding. A column grows to fit and is cut back to 240 if already
  // wider; e.g. width 100 with text needing 300 becomes 240, while text needing 80 leaves it at
  // 100.
  const int wanted = QFontMetrics(grdPreview->font()).horizontalAdvance(text) + 16;
  if (wanted > width || width > Widest)
    grdPreview->setColumnWidth(column, std::min(std::max(wanted, width), Widest));
}

void TGridPreviewController::FillRows() {
  grdPreview->clear();
  // Two columns even when the source has no names, so an empty source still shows a bare grid.
  grdPreview->setColumnCount(2);
  grdPreview->setRowCount(0);
  grdPreview->setColumnWidth(1, 64);
  const QStringList &origin = source_.OriginNames;
  if (origin.isEmpty())
    return;
  // One grid column per source name plus the row-number column.
  grdPreview->setColumnCount(static_cast<int>(origin.size()) + 1);
  grdPreview->setHorizontalHeaderItem(0, new QTableWidgetItem(QString()));
  grdPreview->setColumnWidth(0, 28);
  const TSampleRecords &samples = source_.Samples;
  grdPreview->setRowCount(static_cast<int>(samples.size()));
  for (int r = 0; r < static_cast<int>(samples.size()); ++r) {
    grdPreview->setItem(r, 0, new QTableWidgetItem(QString::number(r + 1)));
    const auto &values = samples[static_cast<size_t>(r)];
    for (int c = 0; c < origin.size(); ++c) {
      const QString value = values.value(c);
      grdPreview->setItem(r, c + 1, new QTableWidgetItem(value));
      Widen(c + 1, value);
    }
  }
}

void TGridPreviewController::FillHeaders() {
  const QStringList &origin = source_.OriginNames;
  if (origin.isEmpty())
    return;
  const QStringList &fields = dest_.FieldNames;
  const QStringList &selected = source_.SelectedIndexes;
  for (int c = 1; c <= origin.size(); ++c) {
    QString header;
    // SelectedIndexes holds source column indexes as strings; position is this column's place
    // among the selected ones, or -1.
    const int position = static_cast<int>(selected.indexOf(QString::number(c - 1)));
    // With 5 source columns, selected "1","3" and fields [a,b], the second branch gives grid
    // column 2 header a and column 4 header b; the rest stay blank and HideColumns hides them.
    if (fields.size() == origin.size())
      header = fields.value(position >= 0 ? position : c - 1);
    else if (!fields.isEmpty() && position >= 0)
      header = fields.value(position);
    // Without destination fields the source's own name is the header.
    if (fields.isEmpty())
      header = origin[c - 1];
    grdPreview->setHorizontalHeaderItem(c, new QTableWidgetItem(header));
    Widen(c, header);
  }
}

void TGridPreviewController::HideColumns() {
  const QStringList &selected = source_.SelectedIndexes;
  for (int c = 0; c < source_.OriginNames.size(); ++c)
    grdPreview->setColumnHidden(c + 1, !selected.isEmpty() && !selected.contains(QString::number(c)));
}

// --- Rows select and misc --------------------------------------------------

void TConvertRowsSelectController::InitUI() {
  QWidget *page = Page();
  cbbConvertRows = FindControl<QComboBox>(page, QStringLiteral("cbbConvertRows"));
  edtConvertRows = FindControl<QSpinBox>(page, QStringLiteral("edtConvertRows"));
  edtSkipRows = FindControl<QSpinBox>(page, QStringLiteral("edtSkipRows"));
  lblSkipRows = FindControl<QLabel>(page, QStringLiteral("lblSkipRows"));
  // Any choice past the first shows the count and skip fields.
  QObject::connect(cbbConvertRows, &QComboBox::currentIndexChanged, page, [this](int index) { ShowPart(index > 0); });
  Reset();
}

void TConvertRowsSelectController::ShowPart(bool on) {
  edtConvertRows->setVisible(on);
  lblSkipRows->setVisible(on);
  edtSkipRows->setVisible(on);
}

void TConvertRowsSelectController::Reset() {
  cbbConvertRows->setCurrentIndex(0);
  ShowPart(false);
}

void TConvertRowsSelectController::LoadSessionOptions() {
  // Matched by text without regard to case; an unknown stored text leaves the current choice.
  const int at = cbbConvertRows->findText(options_.LoadRowsType, Qt::MatchFixedString);
  if (at >= 0)
    cbbConvertRows->setCurrentIndex(at);
  // The part fields also show when the options say only part is loaded, even with the combo at
  // index 0.
  ShowPart(cbbConvertRows->currentIndex() > 0 || options_.LoadsPart());
  edtConvertRows->setValue(options_.LoadRows);
  edtSkipRows->setValue(options_.SkipRows);
}

void TConvertRowsSelectController::SaveSessionOptions() {
  options_.LoadRowsType = cbbConvertRows->currentText();
  // LoadRows is 0 for "All", whatever the spin box holds; SkipRows is saved either way.
  options_.LoadRows = options_.LoadRowsType == QLatin1String("All") ? 0 : edtConvertRows->value();
  options_.SkipRows = edtSkipRows->value();
}

QString TConvertMiscController::DefaultLogFile() {
  // The date is formatted yyyyMMdd, so each day gets its own file.
  return ApplicationDataFolder() + QLatin1Char('/') + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) +
         QStringLiteral(".log");
}

void TConvertMiscController::InitUI() {
  QWidget *page = Page();
  edtErrorsToAllow = FindControl<QSpinBox>(page, QStringLiteral("edtErrorsToAllow"));
  edtLogFile = FindControl<QLineEdit>(page, QStringLiteral("edtLogFile"));
  QObject::connect(FindControl<QToolButton>(page, QStringLiteral("btnLogFile")), &QToolButton::clicked, page, [this] {
    const QString file = AskSaveFileName(Page(), QStringLiteral("Log File"), QStringLiteral("Log files (*.log)|*.log"),
                                         edtLogFile->text());
    if (!file.isEmpty())
      SetLogFile(file);
  });
  try {
    SetLogFile(DefaultLogFile());
  } catch (const std::exception &) {
    // No application folder: the user picks a log file.
    edtLogFile->clear();
  }
}

void TConvertMiscController::SetLogFile(const QString &name) {
  edtLogFile->setText(name);
  if (name.isEmpty())
    return;
  // Opened for appending, so a log already there keeps its lines.
  QFile file(name);
  // The file is opened only to prove it can be written; one this check created is removed again so
  // the test leaves nothing behind.
  const bool existed = file.exists();
  if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
    file.close();
    if (!existed)
      file.remove();
    return;
  }
  // The message carries Qt's error string, and the emptied field means SaveSessionOptions stores
  // no log file.
  ShowMessage(Page(), QStringLiteral("Can not create log file \"") + name + QStringLiteral("\": ") +
                          file.errorString() + QStringLiteral(", please select another file."));
  edtLogFile->clear();
}

void TConvertMiscController::LoadSessionOptions() {
  edtErrorsToAllow->setValue(options_.ErrorsToAllow);
  // An empty stored log file keeps the default set in InitUI.
  if (!options_.LogFile.isEmpty())
    SetLogFile(options_.LogFile);
}

void TConvertMiscController::SaveSessionOptions() {
  options_.ErrorsToAllow = edtErrorsToAllow->value();
  options_.LogFile = edtLogFile->text();
}

} // namespace quorvane
