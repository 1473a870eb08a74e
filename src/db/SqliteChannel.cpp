// SQLite's own interface on the database file the writer's connection
// names: one prepared insert, each chunk in a transaction.

#include "db/BulkExecutors.h"
#include "db/DBHelper.h"
#include "db/SqlCreator.h"
#include "engine/TableStruct.h"
#include "platform/Exception.h"
#include "platform/UniConnection.h"

#include <algorithm>
#include <cstring>
#include <sqlite3.h>

namespace quorvane {

namespace {

// A row as tagged values: a kind byte, then for an integer or a float its 8
// bytes, for a text or bytes their length (8 bytes) and the bytes.
enum Tag : char { NullTag = 'N', IntegerTag = 'I', FloatTag = 'F', TextTag = 'T', BytesTag = 'B' };

// Writes each value into Out() as a tag byte followed by its payload, in exactly the layout that
// TSqliteChannel::Bind reads back.
class TTaggedEncoder : public TBulkEncoder {
public:
  void SetNull() override { Put(NullTag, nullptr, 0); }
  // The integer's 8 bytes are copied in the machine's own byte order, and Bind copies them back
  // the same way.
  void SetInteger(qlonglong value) override { Put(IntegerTag, &value, sizeof value); }
  void SetBoolean(bool value) override { SetInteger(value ? 1 : 0); }
  void SetFloat(double value) override { Put(FloatTag, &value, sizeof value); }
  void SetText(const QString &text) override {
    QByteArray &out = Out();
    // Room for the longest encoding, then cut to the bytes written.
    const qsizetype start = out.size();
    // Reserves 1 tag byte, 8 length bytes and 3 bytes per UTF-16 unit, which is the most UTF-8
    // needs for any unit. For example, "héllo" has 5 units, so room is start + 24.
    const qsizetype room = start + 1 + 8 + 3 * text.size();
    if (room > out.capacity())
      out.reserve(std::max(room, 2 * out.capacity()));
    out.resize(room);
    char *p = out.data() + start;
    *p = TextTag;
    char *bytes = p + 1 + 8;
    const char16_t *chars = reinterpret_cast<const char16_t *>(text.constData());
    qsizetype k = 0;
    // Fast path: units below 0x80 are copied straight in as single bytes.
    for (; k < text.size() && chars[k] < 0x80; ++k)
      bytes[k] = static_cast<char>(chars[k]);
    qint64 size = k;
    // At the first non-ASCII unit, the whole string is re-encoded and written over the ASCII
    // prefix. For example, "aé" stops at k = 1, and the UTF-8 form is 3 bytes, so size becomes 3.
    if (k < text.size()) {
      const QByteArray utf8 = text.toUtf8();
      std::memcpy(bytes, utf8.constData(), static_cast<size_t>(utf8.size()));
      size = utf8.size();
    }
    // The length is known only now, so it goes into the 8 bytes left free after the tag.
    std::memcpy(p + 1, &size, sizeof size);
    // Trims the buffer to the bytes actually written; the reserved capacity stays.
    out.resize(start + 1 + 8 + size);
  }
  void SetBytes(const QByteArray &bytes) override {
    const qint64 size = bytes.size();
    // The tag and 8-byte length go through Put, and the raw bytes follow with no further framing.
    Put(BytesTag, &size, sizeof size);
    Out().append(bytes);
  }

private:
  void Put(Tag tag, const void *data, size_t size) {
    NextValue();
    QByteArray &out = Out();
    out.append(tag);
    out.append(static_cast<const char *>(data), static_cast<qsizetype>(size));
  }
};

// Open must come before Send. Send runs one chunk of rows through the prepared insert inside a
// single transaction, and Close releases both handles.
class TSqliteChannel : public TBulkChannel {
public:
  ~TSqliteChannel() override { Close(); }

  void Open(TUniConnection &connection, TSqlCreator &creator, const QStringList &fields) override {
    // Closing first releases any handles from an earlier Open on the same channel.
    Close();
    const QByteArray file = connection.Database.toUtf8();
    // The flags omit SQLITE_OPEN_CREATE, so the database file must already exist.
    if (sqlite3_open_v2(file.constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      // The message is read before Close, because Close sets db_ to null.
      const QString message = Message();
      Close();
      throw Exception(QStringLiteral("Cannot open the SQLite database \"") + connection.Database +
                      QStringLiteral("\": ") + message);
    }
    // The writer's own connection may hold the file a moment longer.
    sqlite3_busy_timeout(db_, 30000);
    QString head = creator.GetInsertHead();
    QStringList markers;
    for (int i = 0; i < fields.size(); ++i)
      markers << QStringLiteral("?");
    // With three fields, this gives head + " (?,?,?)", so the number of values in each row must
    // match the field count.
    const QByteArray sql = (head + QStringLiteral(" (") + markers.join(QLatin1Char(',')) + QLatin1Char(')')).toUtf8();
    if (sqlite3_prepare_v2(db_, sql.constData(), static_cast<int>(sql.size()), &insert_, nullptr) != SQLITE_OK) {
      const QString message = Message();
      Close();
      throw Exception(message);
    }
  }

  std::unique_ptr<TBulkEncoder> NewEncoder() const override { return std::make_unique<TTaggedEncoder>(); }
  using TBulkChannel::Send;

  void Send(const TEncodedRows &rows, size_t begin, size_t end) override {
    // IMMEDIATE takes the write lock at the start of the chunk, so the busy timeout applies here
    // rather than in the middle of the inserts.
    Exec("BEGIN IMMEDIATE");
    for (size_t r = begin; r < end; ++r) {
      const char *at = rows.bytes.constData() + rows.Start(r);
      const char *rowEnd = rows.bytes.constData() + rows.ends[r];
      // SQLite parameter positions start at 1; values are bound until the row's end offset is
      // reached.
      for (int position = 1; at < rowEnd; ++position)
        at = Bind(position, at);
      const int step = sqlite3_step(insert_);
      // The statement is reset before the result is checked, so it can be reused for the next row.
      sqlite3_reset(insert_);
      if (step != SQLITE_DONE) {
        const QString message = Message();
        // The rollback's own result is ignored, so the step's error message is the one thrown.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw Exception(message);
      }
    }
    Exec("COMMIT");
  }

  // Both handles are set to null after release, so calling Close again does nothing.
  void Close() override {
    if (insert_ != nullptr)
      sqlite3_finalize(insert_);
    insert_ = nullptr;
    if (db_ != nullptr)
      sqlite3_close_v2(db_);
    db_ = nullptr;
  }

private:
  // Falls back to fixed text when there is no connection handle to ask.
  QString Message() const { return QString::fromUtf8(db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory"); }

  // Runs a statement with no result; on failure it rolls back the open transaction and throws
  // SQLite's message.
  void Exec(const char *sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
      const QString message = Message();
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw Exception(message);
    }
  }

  // Binds the tagged value at `at`; returns where the next one starts. The
  // rows outlive the statement's step: their bytes are bound in place.
  const char *Bind(int position, const char *at) {
    const char tag = *at++;
    int rc = SQLITE_OK;
    if (tag == NullTag) {
      rc = sqlite3_bind_null(insert_, position);
    } else if (tag == IntegerTag || tag == FloatTag) {
      if (tag == IntegerTag) {
        qlonglong value;
        std::memcpy(&value, at, sizeof value);
        rc = sqlite3_bind_int64(insert_, position, value);
      } else {
        double value;
        std::memcpy(&value, at, sizeof value);
        rc = sqlite3_bind_double(insert_, position, value);
      }
      // Integers and floats both take 8 bytes.
      at += 8;
    } else {
      qint64 size;
      std::memcpy(&size, at, sizeof size);
      at += sizeof size;
      rc = tag == TextTag
               ? sqlite3_bind_text64(insert_, position, at, static_cast<sqlite3_uint64>(size), SQLITE_STATIC,
                                     SQLITE_UTF8)
               : sqlite3_bind_blob64(insert_, position, at, static_cast<sqlite3_uint64>(size), SQLITE_STATIC);
      at += size;
    }
    if (rc != SQLITE_OK)
      throw Exception(Message());
    return at;
  }

  sqlite3 *db_ = nullptr;
  sqlite3_stmt *insert_ = nullptr;
};

} // namespace

// Each call returns a new, unopened channel.
std::unique_ptr<TBulkChannel> NewSqliteChannel() { return std::make_unique<TSqliteChannel>(); }

} // namespace quorvane
