#pragma once

#include "engine/FileWriters.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace quorvane {

class TDataReader;

// A CSV line writer: every value between quote characters, embedded quotes
// doubled, CR as a blank and LF removed, lines ended by CR LF.
class TTxtWriter : public TFlatFileWriter {
public:
  void SetDelimiter(const QString &delimiter) { delimiter_ = delimiter; }
  void SetQuoteChar(const QString &quote) { quote_ = quote; }
  void SetHeader(bool header) { header_ = header; }

  void BeforeWork() override;
  void NewRow() override { line_.clear(); }
  void SetValue(int index, const QString &text) override;
  void Write() override;

  // The CSV line of the values.
  QString Line(const QStringList &values) const;

private:
  QString Quoted(const QString &value) const;

  QString line_;
  QString delimiter_ = QStringLiteral(",");
  QString quote_ = QStringLiteral("\"");
  bool header_ = false;
};

// The bad file of one item: the records that failed, as CSV in UTF-8 with a
// byte order mark, one line each. Opened with its first bad row (an earlier
// file of that name becoming the ".bak" backup) and deleted at the end when
// no row was bad. Failures of the file itself are logged as errors, never
// raised: the rows stay counted failed.
class TBadFileCreator {
public:
  TBadFileCreator();
  ~TBadFileCreator();

  void Setup(TDataReader &reader);
  void StartCreate() { hasBadRows_ = false; }
  // The reader's current record.
  void WriteRow();
  // Rows of a failed batch, by their values.
  void WriteRows(const std::vector<QStringList> &rows);
  void Done();

  bool HasBadRows() const { return hasBadRows_; }
  const QString &FileName() const { return fileName_; }

private:
  bool EnsureOpen();
  void WriteValues(const QStringList &values);

  TDataReader *reader_ = nullptr;
  std::unique_ptr<TTxtWriter> writer_;
  QString fileName_;
  bool hasBadRows_ = false;
  bool open_ = false;
  int columnCount_ = 0;
};

} // namespace quorvane
