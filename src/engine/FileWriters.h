#pragma once

#include "engine/DataWriter.h"
#include "platform/FieldType.h"

#include <QFile>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>

namespace quorvane {

// A writer into a file: its name (date tokens expanded), its encoding and
// the column names.
class TFileWriter : public TDataWriter {
public:
  // "ANSI" (Windows-1252), any name holding "UTF-8" (UTF-8; "UTF-8 + BOM"
  // with its byte order mark), "Unicode" (UTF-16LE with BOM), "Unicode Big
  // Endian" (UTF-16BE with BOM); any other name UTF-16LE.
  void SetEncoding(const QString &name) { encoding_ = name; }
  const QString &Encoding() const { return encoding_; }
  void SetFileName(const QString &name);
  const QString &FileNameUsed() const { return fileNameUsed_; }
  void SetColumnNames(const QStringList &names) { columns_ = names; }

  QStringList ColumnNames() const override { return columns_; }
  bool WritesFile() const override { return true; }
  QString Description() const override { return QStringLiteral("To File: ") + fileNameUsed_; }
  void InitBySourceTableStruct(TTableStruct &tableStruct) override;

protected:
  QStringList columns_;
  QStringList typeColumns_;
  QHash<QString, TFieldType> fieldTypes_;
  QString encoding_;
  QString fileName_;
  QString fileNameUsed_;
};

// A file writer that writes text lines into its file.
class TFlatFileWriter : public TFileWriter {
public:
  ~TFlatFileWriter() override;
  // Creates the folders; an existing file becomes the ".bak" backup (an
  // older backup is replaced); writes the byte order mark of the encoding.
  // To append, the file is opened at its end as it is.
  void OpenFile(bool append = false);
  void WriteText(const QString &text);
  void AfterWork() override;

  // The bytes of a text in an encoding, without byte order mark.
  static QByteArray Encode(const QString &text, const QString &encoding);
  static QByteArray ByteOrderMark(const QString &encoding);

protected:
  std::unique_ptr<QFile> file_;
};

} // namespace quorvane
