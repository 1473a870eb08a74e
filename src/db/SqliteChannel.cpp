// SQLite's own interface on the database file the writer's connection
// names: one prepared insert, each chunk in a transaction.

#include "db/BulkExecutors.h"
#include "db/DBHelper.h"
#include "db/SqlCreator.h"
#include "engine/TableStruct.h"
#include "platform/Exception.h"
#include "platform/UniConnection.h"

#include <sqlite3.h>

namespace quorvane {

namespace {

class TSqliteChannel : public TBulkChannel {
public:
  ~TSqliteChannel() override { Close(); }

  void Open(TUniConnection &connection, TSqlCreator &creator, const QStringList &fields) override {
    Close();
    const QByteArray file = connection.Database.toUtf8();
    if (sqlite3_open_v2(file.constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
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
    const QByteArray sql = (head + QStringLiteral(" (") + markers.join(QLatin1Char(',')) + QLatin1Char(')')).toUtf8();
    if (sqlite3_prepare_v2(db_, sql.constData(), static_cast<int>(sql.size()), &insert_, nullptr) != SQLITE_OK) {
      const QString message = Message();
      Close();
      throw Exception(message);
    }
  }

  void Send(const std::vector<TBulkRow> &rows, size_t begin, size_t end) override {
    Exec("BEGIN IMMEDIATE");
    for (size_t r = begin; r < end; ++r) {
      const TBulkRow &row = rows[r];
      for (size_t i = 0; i < row.size(); ++i)
        Bind(static_cast<int>(i) + 1, row[i]);
      const int step = sqlite3_step(insert_);
      sqlite3_reset(insert_);
      if (step != SQLITE_DONE) {
        const QString message = Message();
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw Exception(message);
      }
    }
    Exec("COMMIT");
  }

  void Close() override {
    if (insert_ != nullptr)
      sqlite3_finalize(insert_);
    insert_ = nullptr;
    if (db_ != nullptr)
      sqlite3_close_v2(db_);
    db_ = nullptr;
  }

private:
  QString Message() const { return QString::fromUtf8(db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory"); }

  void Exec(const char *sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
      const QString message = Message();
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw Exception(message);
    }
  }

  void Bind(int position, const QVariant &value) {
    int rc = SQLITE_OK;
    if (!value.isValid() || value.isNull()) {
      rc = sqlite3_bind_null(insert_, position);
    } else {
      switch (value.typeId()) {
      case QMetaType::LongLong:
      case QMetaType::Int:
        rc = sqlite3_bind_int64(insert_, position, value.toLongLong());
        break;
      case QMetaType::Bool:
        rc = sqlite3_bind_int64(insert_, position, value.toBool() ? 1 : 0);
        break;
      case QMetaType::Double:
        rc = sqlite3_bind_double(insert_, position, value.toDouble());
        break;
      case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        rc = sqlite3_bind_blob64(insert_, position, bytes.constData(), static_cast<sqlite3_uint64>(bytes.size()),
                                 SQLITE_TRANSIENT);
        break;
      }
      default: {
        const QByteArray text = BulkText(value).toUtf8();
        rc = sqlite3_bind_text64(insert_, position, text.constData(), static_cast<sqlite3_uint64>(text.size()),
                                 SQLITE_TRANSIENT, SQLITE_UTF8);
      }
      }
    }
    if (rc != SQLITE_OK)
      throw Exception(Message());
  }

  sqlite3 *db_ = nullptr;
  sqlite3_stmt *insert_ = nullptr;
};

} // namespace

std::unique_ptr<TBulkChannel> NewSqliteChannel() { return std::make_unique<TSqliteChannel>(); }

} // namespace quorvane
