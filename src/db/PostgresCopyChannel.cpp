// PostgreSQL's COPY ... FROM STDIN through libpq, beside the writer's ODBC
// connection.

#include "db/BulkExecutors.h"
#include "db/SqlCreator.h"
#include "engine/DataWriter.h"
#include "engine/TableStruct.h"
#include "platform/Exception.h"
#include "platform/UniConnection.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <libpq-fe.h>

namespace quorvane {

namespace {

// Characters (ASCII, or the bytes of UTF-8, whose multi-byte sequences
// never hold an ASCII byte) with COPY's escapes: backslash, tab, newline and
// carriage return.
template <class Char> void AppendEscaped(QByteArray &out, const Char *chars, qsizetype size) {
  // Written in place, room made for every character escaped; the buffer
  // grows by doubling and keeps its room from chunk to chunk.
  const qsizetype start = out.size();
  const qsizetype room = start + 2 * size;
  if (room > out.capacity())
    out.reserve(std::max(room, 2 * out.capacity()));
  out.resize(room);
  char *p = out.data() + start;
  for (qsizetype k = 0; k < size; ++k) {
    const char c = static_cast<char>(chars[k]);
    switch (c) {
    case '\\':
      *p++ = '\\';
      *p++ = '\\';
      break;
    case '\t':
      *p++ = '\\';
      *p++ = 't';
      break;
    case '\n':
      *p++ = '\\';
      *p++ = 'n';
      break;
    case '\r':
      *p++ = '\\';
      *p++ = 'r';
      break;
    default:
      *p++ = c;
    }
  }
  out.resize(p - out.constData());
}

// A text value; ASCII goes straight into the buffer, anything else is
// encoded first.
void AppendText(QByteArray &out, const QString &text) {
  const char16_t *chars = reinterpret_cast<const char16_t *>(text.constData());
  const qsizetype size = text.size();
  if (std::all_of(chars, chars + size, [](char16_t c) { return c < 0x80; })) {
    AppendEscaped(out, chars, size);
    return;
  }
  const QByteArray utf8 = text.toUtf8();
  AppendEscaped(out, utf8.constData(), utf8.size());
}

// A row of COPY's text format: values separated by tabs, \N for NULL, the
// row ended by a newline.
class TCopyEncoder : public TBulkEncoder {
public:
  void SetNull() override { Separate().append("\\N", 2); }
  void SetInteger(qlonglong value) override {
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    Separate().append(digits, static_cast<qsizetype>(written.ptr - digits));
  }
  void SetBoolean(bool value) override { Separate().append(value ? 't' : 'f'); }
  void SetFloat(double value) override {
    QByteArray &out = Separate();
    if (std::isnan(value)) {
      out.append("NaN");
    } else if (std::isinf(value)) {
      out.append(value > 0 ? "Infinity" : "-Infinity");
    } else {
      // The shortest text that reads back as the same double, -0 kept.
      char text[32];
      const auto written = std::to_chars(text, text + sizeof text, value);
      out.append(text, static_cast<qsizetype>(written.ptr - text));
    }
  }
  void SetText(const QString &text) override { AppendText(Separate(), text); }
  // bytea's hex form, its backslash escaped for COPY.
  void SetBytes(const QByteArray &bytes) override { Separate().append("\\\\x", 3).append(bytes.toHex()); }

protected:
  void Finish() override { Out().append('\n'); }

private:
  QByteArray &Separate() {
    QByteArray &out = Out();
    if (!NextValue())
      out.append('\t');
    return out;
  }
};

QString LibpqError(PGconn *connection) { return QString::fromUtf8(PQerrorMessage(connection)).trimmed(); }

class TPostgresCopyChannel : public TBulkChannel {
public:
  ~TPostgresCopyChannel() override { Close(); }

  void Open(TUniConnection &connection, TSqlCreator &creator, const QStringList &) override {
    Close();
    const QByteArray host = connection.Server.isEmpty() ? QByteArray("localhost") : connection.Server.toUtf8();
    const QByteArray port = QByteArray::number(connection.Port > 0 ? connection.Port : 5432);
    const QByteArray database = connection.Database.toUtf8();
    const QByteArray user = connection.Username.toUtf8();
    const QByteArray password = connection.Password.toUtf8();
    const QByteArray timeout = QByteArray::number(connection.ConnectionTimeout > 0 ? connection.ConnectionTimeout : 15);
    const char *keys[] = {
        "host", "port", "dbname", "user", "password", "connect_timeout", "client_encoding", "application_name",
        nullptr};
    const char *values[] = {host.constData(), port.constData(),     database.constData(),
                            user.constData(), password.constData(), timeout.constData(),
                            "UTF8",           "quorvane",           nullptr};
    connection_ = PQconnectdbParams(keys, values, 0);
    if (PQstatus(connection_) != CONNECTION_OK) {
      const QString message = LibpqError(connection_);
      Close();
      throw Exception(QStringLiteral("Cannot open the bulk connection to PostgreSQL: ") + message);
    }
    // "insert into <table> (<columns>) \r\n  values" gives the table and its columns.
    QString head = creator.GetInsertHead();
    head.remove(0, QStringLiteral("insert into ").size());
    head = head.left(head.lastIndexOf(QLatin1String("values"))).trimmed();
    copySql_ = (QStringLiteral("COPY ") + head + QStringLiteral(" FROM STDIN")).toUtf8();
  }

  std::unique_ptr<TBulkEncoder> NewEncoder() const override { return std::make_unique<TCopyEncoder>(); }
  using TBulkChannel::Send;

  void Send(const TEncodedRows &rows, size_t begin, size_t end) override {
    if (begin == end)
      return;
    const char *bytes = rows.bytes.constData() + rows.Start(begin);
    const qsizetype size = rows.ends[end - 1] - rows.Start(begin);
    PGresult *started = PQexec(connection_, copySql_.constData());
    const bool copying = PQresultStatus(started) == PGRES_COPY_IN;
    QString message = copying ? QString() : QString::fromUtf8(PQresultErrorMessage(started)).trimmed();
    PQclear(started);
    if (!copying)
      Fail(message);
    // Pieces of at most 1 MB: libpq sends as it goes.
    constexpr qsizetype Piece = 1 << 20;
    bool sent = true;
    for (qsizetype at = 0; at < size && sent; at += Piece)
      sent = PQputCopyData(connection_, bytes + at, static_cast<int>(std::min(Piece, size - at))) == 1;
    if (PQputCopyEnd(connection_, sent ? nullptr : "the client could not send the rows") != 1)
      Fail(LibpqError(connection_));
    bool ok = sent;
    while (PGresult *result = PQgetResult(connection_)) {
      if (PQresultStatus(result) != PGRES_COMMAND_OK) {
        ok = false;
        message = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
      }
      PQclear(result);
    }
    if (!ok)
      Fail(message.isEmpty() ? LibpqError(connection_) : message);
  }

  void Close() override {
    if (connection_ != nullptr)
      PQfinish(connection_);
    connection_ = nullptr;
  }

private:
  // Raises the refusal, or EDestinationLost when the server is gone.
  [[noreturn]] void Fail(const QString &message) {
    if (PQstatus(connection_) != CONNECTION_OK)
      throw EDestinationLost(QStringLiteral("The connection to the destination was lost: ") + message);
    throw Exception(message);
  }

  PGconn *connection_ = nullptr;
  QByteArray copySql_;
};

} // namespace

std::unique_ptr<TBulkChannel> NewPostgresCopyChannel() { return std::make_unique<TPostgresCopyChannel>(); }

} // namespace quorvane
