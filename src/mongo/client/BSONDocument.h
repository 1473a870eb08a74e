#pragma once

#include "mongo/client/Variant.h"
#include "platform/ByteStream.h"
#include "platform/Exception.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <vector>

namespace quorvane {

// Failures of the BSON codec: malformed input on load, values that cannot be
// written on save.
class EBSONException : public Exception {
public:
  using Exception::Exception;
};

// A document of key/value pairs in insertion order.
class IBSONDocument : public IInterface {
public:
  // The value of the live entry with that key; Null when there is none.
  virtual Variant Get_Item(const QString &key) = 0;
  // The same, `hint` an earlier answer's place for the key (-1 when there
  // is none), kept up to date: a reader that asks for the same keys in every
  // document finds each at once.
  virtual Variant ItemAt(const QString &key, int &hint) {
    hint = -1;
    return Get_Item(key);
  }
  virtual void Set_Item(const QString &key, const Variant &value) = 0;
  // Rows of (key, value) for the live entries in document order.
  virtual Variant ToPairArray() = 0;
  // Empties every value, keeping keys, order and sub-document objects.
  virtual void ClearValues() = 0;
};

using BSONDocumentPtr = std::shared_ptr<IBSONDocument>;

class TBSONDocument final : public IBSONDocument {
public:
  static const QUuid ClassID;
  static const QUuid InterfaceID;

  TBSONDocument();
  ~TBSONDocument() override;
  TBSONDocument(const TBSONDocument &) = delete;
  TBSONDocument &operator=(const TBSONDocument &) = delete;

  Variant Get_Item(const QString &key) override;
  Variant ItemAt(const QString &key, int &hint) override;
  void Set_Item(const QString &key, const Variant &value) override;
  Variant ToPairArray() override;
  void ClearValues() override;

  QUuid GetClassID() const { return ClassID; }
  bool IsDirty() const { return dirty_; }
  // Reads one BSON document at the stream's position. The entries of an
  // earlier load that this one does not set become invisible; sub-documents
  // of the earlier load are loaded again in place.
  void Load(TByteStream &stream);
  // Writes the live entries as one BSON document at the stream's position.
  void Save(TByteStream &stream, bool clearDirty);
  int64_t GetSizeMax() const;

  // Visits the live entries in document order without copying them.
  template <typename F> void ForEachLive(F &&visit) const {
    for (uint32_t i = 0; i < count_; ++i)
      if (entries_[i].stamp == generation_)
        visit(entries_[i].key, entries_[i].value);
  }
  int LiveCount() const;

private:
  friend class BsonLoader;
  friend class BsonSaver;

  struct Entry {
    QString key;
    QByteArray keyUtf8;
    Variant value;
    uint32_t stamp = 0;
  };

  // Makes every entry invisible; the counter wraps without bringing old
  // entries back.
  void AdvanceGeneration();
  // Index of the entry with the key, or -1 with insertPoint_ set.
  int Lookup(const QString &key);
  int AddEntry(const QString &key, int insertAt, QByteArray utf8 = QByteArray());
  // The entry for a key read from a stream; appended when new.
  Entry &EntryForLoad(const char *utf8, qsizetype n, int64_t offset);

  std::vector<Entry> entries_;
  uint32_t count_ = 0;
  std::vector<uint32_t> sorted_;
  uint32_t generation_ = 0;
  bool dirty_ = false;
  uint32_t lastFound_ = 0;
  bool lastFoundValid_ = false;
  int insertPoint_ = 0;
  uint32_t loadHint_ = 0; // entry after the last one set by the running load
};

// A new empty document.
BSONDocumentPtr NewDocument();
// The document an Interface value refers to; anything else raises EIntfCastError.
BSONDocumentPtr DocumentFromValue(const Variant &value);
// Builds a document from key, value, key, value ...; a value "[" opens an
// embedded document under the key just read and a key "]" closes it.
BSONDocumentPtr BuildDocument(const std::vector<Variant> &items);

// Loads the document from bytes that must hold exactly one document.
void LoadDocumentFromBytes(TBSONDocument &doc, const QByteArray &bytes);
QByteArray SaveDocumentToBytes(TBSONDocument &doc);

} // namespace quorvane
