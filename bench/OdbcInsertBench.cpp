// Inserting 200,000 rows of a 10-column table into PostgreSQL: through the
// data-access layer with parameter arrays of 1000 rows, against PostgreSQL's
// own COPY through libpq as the reference. Both build their rows from the
// same values in memory and write them in one transaction.
//
// The server comes from QV_BENCH_PG_PORT (`make bench` starts one).

#include "platform/Exception.h"
#include "platform/UniConnection.h"
#include "platform/UniQuery.h"

#include <QString>

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <libpq-fe.h>
#include <string>
#include <vector>

namespace quorvane {
namespace {

constexpr int RowCount = 200000;
constexpr int ArrayRows = 1000;

struct Row {
  int id;
  long long big;
  double ratio;
  QString amount; // numeric(18,4) as exact text
  QString code;
  QString name;
  QString at;
  bool flag;
  int qty;
  QString note;
};

const std::vector<Row> &Rows() {
  static const std::vector<Row> rows = [] {
    std::vector<Row> r;
    r.reserve(RowCount);
    for (int i = 0; i < RowCount; ++i)
      r.push_back(Row{i, 9000000000LL + i, i / 7.0,
                      QStringLiteral("%1.%2").arg(i * 3).arg(i % 10000, 4, 10, QLatin1Char('0')),
                      QStringLiteral("C%1").arg(i % 977), QStringLiteral("Kunde Müller %1").arg(i),
                      QStringLiteral("2024-%1-%2 10:%3:%4")
                          .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                          .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                          .arg(i % 60, 2, 10, QLatin1Char('0'))
                          .arg((i * 7) % 60, 2, 10, QLatin1Char('0')),
                      i % 3 == 0, i % 500, i % 5 == 0 ? QString() : QStringLiteral("note for row %1").arg(i)});
    return r;
  }();
  return rows;
}

int Port() {
  const char *port = std::getenv("QV_BENCH_PG_PORT");
  return port ? std::atoi(port) : 0;
}

const char *const CreateTable =
    "create table if not exists bench_rows (id integer, big bigint, ratio double precision, amount numeric(18,4), "
    "code varchar(20), name varchar(100), at timestamp, flag boolean, qty smallint, note varchar(200))";

void Connect(TUniConnection &db) {
  db.ProviderName = QStringLiteral("PostgreSQL");
  db.Server = QStringLiteral("127.0.0.1");
  db.Port = Port();
  db.Database = QStringLiteral("postgres");
  db.Username = QStringLiteral("qv");
  db.Connect();
  db.ExecSQL(QString::fromLatin1(CreateTable));
}

void InsertAll(TUniConnection &db, const std::vector<Row> &rows);

void BM_LayerArrayInsert(benchmark::State &state) {
  if (Port() == 0) {
    state.SkipWithError("QV_BENCH_PG_PORT is not set");
    return;
  }
  const std::vector<Row> &rows = Rows();
  TUniConnection db;
  // A driver error is the benchmark's failure, reported, not an abort.
  try {
    Connect(db);
  } catch (const Exception &e) {
    state.SkipWithError(e.Message().toStdString().c_str());
    return;
  }
  for (auto _ : state) {
    try {
      InsertAll(db, rows);
    } catch (const Exception &e) {
      state.SkipWithError(e.Message().toStdString().c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * RowCount);
}

void InsertAll(TUniConnection &db, const std::vector<Row> &rows) {
  {
    db.ExecSQL(QStringLiteral("truncate bench_rows"));
    db.StartTransaction();
    TUniQuery insert(db);
    insert.SetSQL(QStringLiteral("insert into bench_rows values (:id, :big, :ratio, :amount, :code, :name, :at, "
                                 ":flag, :qty, :note)"));
    insert.SetArraySize(ArrayRows);
    insert.Prepare();
    TUniParam &id = insert.ParamByName(QStringLiteral("id")), &big = insert.ParamByName(QStringLiteral("big")),
              &ratio = insert.ParamByName(QStringLiteral("ratio")),
              &amount = insert.ParamByName(QStringLiteral("amount")),
              &code = insert.ParamByName(QStringLiteral("code")), &name = insert.ParamByName(QStringLiteral("name")),
              &at = insert.ParamByName(QStringLiteral("at")), &flag = insert.ParamByName(QStringLiteral("flag")),
              &qty = insert.ParamByName(QStringLiteral("qty")), &note = insert.ParamByName(QStringLiteral("note"));
    for (int start = 0; start < RowCount; start += ArrayRows) {
      for (int k = 0; k < ArrayRows; ++k) {
        const Row &r = rows[start + k];
        id.AsInteger(r.id, k);
        big.AsLargeInt(r.big, k);
        ratio.AsFloat(r.ratio, k);
        amount.AsWideString(r.amount, k);
        code.AsWideString(r.code, k);
        name.AsWideString(r.name, k);
        at.AsDateTime(r.at, k);
        flag.AsBoolean(r.flag, k);
        qty.AsInteger(r.qty, k);
        if (r.note.isNull())
          note.SetNull(k);
        else
          note.AsWideString(r.note, k);
      }
      insert.Execute();
    }
    db.Commit();
  }
}

// COPY text format: tab-separated, \N for NULL (none of the texts here hold
// a tab, a newline or a backslash).
void BM_PostgresCopy(benchmark::State &state) {
  if (Port() == 0) {
    state.SkipWithError("QV_BENCH_PG_PORT is not set");
    return;
  }
  const std::vector<Row> &rows = Rows();
  const std::string conninfo = "host=127.0.0.1 port=" + std::to_string(Port()) + " dbname=postgres user=qv";
  PGconn *pg = PQconnectdb(conninfo.c_str());
  if (PQstatus(pg) != CONNECTION_OK) {
    state.SkipWithError(PQerrorMessage(pg));
    PQfinish(pg);
    return;
  }
  PQclear(PQexec(pg, CreateTable));
  for (auto _ : state) {
    PQclear(PQexec(pg, "truncate bench_rows"));
    PQclear(PQexec(pg, "begin"));
    PQclear(PQexec(pg, "copy bench_rows from stdin"));
    std::string buffer;
    buffer.reserve(1 << 20);
    for (const Row &r : rows) {
      buffer += std::to_string(r.id);
      buffer += '\t';
      buffer += std::to_string(r.big);
      buffer += '\t';
      char number[32];
      std::snprintf(number, sizeof number, "%.17g", r.ratio);
      buffer += number;
      buffer += '\t';
      buffer += r.amount.toStdString();
      buffer += '\t';
      buffer += r.code.toStdString();
      buffer += '\t';
      buffer += r.name.toStdString();
      buffer += '\t';
      buffer += r.at.toStdString();
      buffer += '\t';
      buffer += r.flag ? "t" : "f";
      buffer += '\t';
      buffer += std::to_string(r.qty);
      buffer += '\t';
      buffer += r.note.isNull() ? std::string("\\N") : r.note.toStdString();
      buffer += '\n';
      if (buffer.size() > (1 << 20) - 512) {
        PQputCopyData(pg, buffer.data(), static_cast<int>(buffer.size()));
        buffer.clear();
      }
    }
    PQputCopyData(pg, buffer.data(), static_cast<int>(buffer.size()));
    PQputCopyEnd(pg, nullptr);
    PQclear(PQgetResult(pg));
    PQclear(PQexec(pg, "commit"));
  }
  PQfinish(pg);
  state.SetItemsProcessed(state.iterations() * RowCount);
}

// Rows per second of wall time: most of the work is the server's.
BENCHMARK(BM_LayerArrayInsert)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PostgresCopy)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
} // namespace quorvane
