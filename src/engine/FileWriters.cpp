/*
 * Writes rows to files. SetFileName expands the date tokens of the name once, and every later open
 * and write uses that expanded name. InitBySourceTableStruct takes column names and field types
 * from the source structure. The flat writer opens the file, either appending or after moving an
 * existing file aside to ".bak", and encodes each text by the encoding setting. AfterWork flushes
 * and closes it. WriteText raises unless OpenFile came first.
 */
#include "engine/FileWriters.h"

#include "engine/TableStruct.h"
#include "engine/ValueUtils.h"
#include "platform/Exception.h"
#include "platform/TextCodec.h"

#include <QDir>
#include <QFileInfo>
#include <QStringEncoder>

namespace quorvane {

void TFileWriter::SetFileName(const QString &name) {
  fileName_ = name;
  fileNameUsed_ = ExpandDateTokens(name);
}

void TFileWriter::InitBySourceTableStruct(TTableStruct &tableStruct) {
  // Columns chosen earlier are kept, and only an empty list takes the source's names; the type
  // lookup always follows the source.
  if (columns_.isEmpty())
    columns_ = tableStruct.FieldNames;
  typeColumns_ = tableStruct.FieldNames;
  fieldTypes_.clear();
  for (const QString &name : tableStruct.FieldNames)
    fieldTypes_.insert(name, tableStruct.FieldType(name));
}

TFlatFileWriter::~TFlatFileWriter() = default;

QByteArray TFlatFileWriter::Encode(const QString &text, const QString &encoding) {
  if (encoding == QLatin1String("ANSI"))
    return ToWindows1252(text);
  // Both "UTF-8" and "UTF-8 + BOM" match here. Any other name falls to UTF-16, which is big-endian
  // only for "Unicode Big Endian".
  if (encoding.contains(QLatin1String("UTF-8")))
    return text.toUtf8();
  QStringEncoder encoder(encoding == QLatin1String("Unicode Big Endian") ? QStringEncoder::Utf16BE
                                                                         : QStringEncoder::Utf16LE);
  return encoder.encode(text);
}

QByteArray TFlatFileWriter::ByteOrderMark(const QString &encoding) {
  if (encoding == QLatin1String("UTF-8 + BOM"))
    return QByteArray("\xEF\xBB\xBF");
  if (encoding == QLatin1String("Unicode"))
    return QByteArray("\xFF\xFE");
  if (encoding == QLatin1String("Unicode Big Endian"))
    return QByteArray("\xFE\xFF");
  return {};
}

void TFlatFileWriter::OpenFile(bool append) {
  const QString name = fileNameUsed_;
  if (!QDir().mkpath(QFileInfo(name).absolutePath()))
    throw Exception(QStringLiteral("Cannot create the folder of %1").arg(name));
  // Appending writes no byte order mark, since the existing file already starts with one or none.
  if (append && QFile::exists(name)) {
    file_ = std::make_unique<QFile>(name);
    if (!file_->open(QIODevice::WriteOnly | QIODevice::Append))
      throw Exception(QStringLiteral("Cannot open %1: %2").arg(name, file_->errorString()));
    return;
  }
  if (QFile::exists(name)) {
    const QString backup = name + QStringLiteral(".bak");
    // The older backup goes first so the rename can take its name; a failed rename stops before
    // anything is truncated.
    QFile::remove(backup);
    if (!QFile::rename(name, backup))
      throw Exception(QStringLiteral("Cannot keep %1 as %2").arg(name, backup));
  }
  file_ = std::make_unique<QFile>(name);
  if (!file_->open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw Exception(QStringLiteral("Cannot create %1: %2").arg(name, file_->errorString()));
  const QByteArray bom = ByteOrderMark(encoding_);
  if (!bom.isEmpty() && file_->write(bom) != bom.size())
    throw Exception(QStringLiteral("Cannot write %1: %2").arg(name, file_->errorString()));
}

void TFlatFileWriter::WriteText(const QString &text) {
  if (!file_)
    throw EInvalidOperation(QStringLiteral("The file is not open"));
  const QByteArray bytes = Encode(text, encoding_);
  if (file_->write(bytes) != bytes.size())
    throw Exception(QStringLiteral("Cannot write %1: %2").arg(fileNameUsed_, file_->errorString()));
}

void TFlatFileWriter::AfterWork() {
  if (!file_)
    return;
  const bool flushed = file_->flush();
  file_->close();
  // The error text is read before reset destroys the QFile.
  const QString error = file_->errorString();
  file_.reset();
  if (!flushed)
    throw Exception(QStringLiteral("Cannot write %1: %2").arg(fileNameUsed_, error));
}

} // namespace quorvane
