/*
 * Writes an item's failed records to a CSV bad file. TTxtWriter builds each line through NewRow,
 * one SetValue per column, then Write. TBadFileCreator is set up from the reader, opens the file
 * only when the first bad row arrives, and falls back to the session folder when the named place
 * cannot take a file. Done removes the file when no row was written. Every file error is caught
 * and logged, so a failing bad file never stops the conversion.
 */
#include "engine/BadFile.h"

#include "app/AppFolders.h"
#include "app/Log.h"
#include "app/Logger.h"
#include "engine/DataReader.h"
#include "engine/ValueUtils.h"
#include "platform/Exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quorvane {

namespace {

const QString CrLf = QStringLiteral("\r\n");

// Whether a file can be made under the name without touching an existing one.
bool CanCreate(const QString &name) {
  const QFileInfo info(name);
  // mkpath also creates missing folders, and they stay even when the probe then fails.
  if (!QDir().mkpath(info.absolutePath()))
    return false;
  // The probe is a sibling under a prefixed name, so an existing target is never opened or
  // truncated. The probe is removed whatever the open returned.
  const QString probe = info.absolutePath() + QStringLiteral("/.qv_probe_") + info.fileName();
  QFile file(probe);
  const bool ok = file.open(QIODevice::WriteOnly);
  file.close();
  QFile::remove(probe);
  return ok;
}

} // namespace

void TTxtWriter::BeforeWork() {
  OpenFile();
  if (header_) {
    QStringList names;
    for (const QString &name : columns_)
      names << quote_ + name + quote_;
    WriteText(names.join(delimiter_) + CrLf);
  }
}

QString TTxtWriter::Quoted(const QString &value) const {
  QString v = value;
  // Only a double-quote quote character is escaped by doubling: a"b becomes "a""b". With any other
  // quote character, embedded quotes stay unchanged.
  if (quote_ == QLatin1String("\""))
    v.replace(QLatin1Char('"'), QLatin1String("\"\""));
  v.replace(QLatin1Char('\r'), QLatin1Char(' ')).remove(QLatin1Char('\n'));
  return quote_ + v + quote_;
}

void TTxtWriter::SetValue(int index, const QString &text) {
  // Every value after the first is delimited, however many the row has.
  if (index > 0)
    line_ += delimiter_;
  line_ += Quoted(text);
}

void TTxtWriter::Write() {
  WriteText(line_ + CrLf);
  ++written_;
}

QString TTxtWriter::Line(const QStringList &values) const {
  QStringList quoted;
  for (const QString &v : values)
    quoted << Quoted(v);
  return quoted.join(delimiter_);
}

TBadFileCreator::TBadFileCreator() = default;

TBadFileCreator::~TBadFileCreator() {
  if (open_)
    Done();
}

void TBadFileCreator::Setup(TDataReader &reader) {
  reader_ = &reader;
  fileName_ = reader.BadFileName();
  columnCount_ = reader.ColumnCount();
  writer_ = std::make_unique<TTxtWriter>();
  writer_->SetEncoding(QStringLiteral("UTF-8 + BOM"));
  writer_->SetHeader(reader.HasHeaderRow());
  QStringList names;
  for (int i = 0; i < columnCount_; ++i)
    names << reader.ColumnName(i);
  writer_->SetColumnNames(names);
}

bool TBadFileCreator::EnsureOpen() {
  if (open_)
    return true;
  if (!writer_)
    return false;
  try {
    // The check uses the name with its date tokens expanded. When it fails, only the file part is
    // kept and placed in the session folder, still unexpanded.
    if (!CanCreate(ExpandDateTokens(fileName_)))
      fileName_ = DefaultSessionFolder() + QLatin1Char('/') + QFileInfo(fileName_).fileName();
    writer_->SetFileName(fileName_);
    writer_->BeforeWork();
    open_ = true;
  } catch (const std::exception &e) {
    TLog::Global().Error(QStringLiteral("Create bad file error: ") + QString::fromUtf8(e.what()));
  }
  return open_;
}

void TBadFileCreator::WriteValues(const QStringList &values) {
  writer_->NewRow();
  for (int i = 0; i < values.size(); ++i)
    writer_->SetValue(i, values[i]);
  writer_->Write();
  // This is set only after the line was written, so a row whose write threw does not keep the
  // file.
  hasBadRows_ = true;
}

void TBadFileCreator::WriteRow() {
  if (reader_ == nullptr || !EnsureOpen())
    return;
  try {
    QStringList values;
    for (int i = 0; i < columnCount_; ++i)
      values << reader_->ColumnValue(i);
    WriteValues(values);
  } catch (const std::exception &e) {
    TLog::Global().Error(QStringLiteral("Write bad file error: ") + QString::fromUtf8(e.what()));
  }
}

void TBadFileCreator::WriteRows(const std::vector<QStringList> &rows) {
  if (rows.empty() || !EnsureOpen())
    return;
  try {
    for (const QStringList &row : rows)
      WriteValues(row);
  } catch (const std::exception &e) {
    TLog::Global().Error(QStringLiteral("Write bad file error: ") + QString::fromUtf8(e.what()));
  }
}

void TBadFileCreator::Done() {
  if (open_) {
    try {
      writer_->AfterWork();
    } catch (const std::exception &e) {
      TLog::Global().Error(QStringLiteral("Close bad file error: ") + QString::fromUtf8(e.what()));
    }
    open_ = false;
  }
  // With no bad row, the file at the expanded name is removed, even if this creator never opened
  // it.
  if (!hasBadRows_ && !fileName_.isEmpty())
    QFile::remove(ExpandDateTokens(fileName_));
}

} // namespace quorvane
