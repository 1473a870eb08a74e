// Inserting 200,000 rows of a 10-column table into PostgreSQL and SQLite:
// through the data-access layer with parameter arrays of 1000 rows, through
// the writer (Replace) from the text values the record loop hands it, with
// parameter arrays (batch_operate) and with the destination's bulk interface
// (bulk_copy), and, for PostgreSQL, PostgreSQL's own COPY through libpq as
// the reference. All build their rows from the same values in memory.
//
// The server comes from QV_BENCH_PG_PORT (`make bench` starts one).

#include "db/DBObjectFactory.h"
#include "db/DBWriter.h"
#include "db/MsSqlDBClassInit.h"
#include "platform/Exception.h"
#include "platform/UniConnection.h"
#include "platform/UniQuery.h"

#include <QDir>
#include <QString>

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <libpq-fe.h>
#include <string>
#include <vector>

namespace quorvane {
namespace {

// RowCount has to be a multiple of ArrayRows. InsertAll fills whole arrays and reads rows[start +
// k] for every k below ArrayRows, so here that is 200 full arrays of 1000 rows.
constexpr int RowCount = 200000;
constexpr int ArrayRows = 1000;

// Each row holds its values in native types. amount stays as text so the decimal is exact, and a
// null note, used for every fifth row, stands for SQL NULL.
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

// Built once and shared by every benchmark. For i = 12: amount "36.0012", code "C12", at
// "2024-01-13 10:12:24", flag true, qty 12, note "note for row 12".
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

// Returns 0 when the variable is unset or not a number; the PostgreSQL benchmarks skip when it is
// 0.
int Port() {
  const char *port = std::getenv("QV_BENCH_PG_PORT");
  return port ? std::atoi(port) : 0;
}

// "if not exists" lets every Connect run this statement safely; each insert run empties the table
// itself instead.
const char *const CreateTable =
    "create table if not exists bench_rows (id integer, big bigint, ratio double precision, amount numeric(18,4), "
    "code varchar(20), name varchar(100), at timestamp, flag boolean, qty smallint, note varchar(200))";

// These values are the benchmarks' first argument, so they index the targets in the registrations
// at the end.
enum Target { Postgres = 0, Sqlite = 1 };

QString SqliteFile() { return QDir::tempPath() + QStringLiteral("/qv_bench_rows.db"); }

// SQLite needs only a file path in the temporary directory, while PostgreSQL needs the server,
// port and user.
void Configure(TUniConnection &db, int target) {
  if (target == Sqlite) {
    db.ProviderName = QStringLiteral("SQLite");
    db.Database = SqliteFile();
    return;
  }
  db.ProviderName = QStringLiteral("PostgreSQL");
  db.Server = QStringLiteral("127.0.0.1");
  db.Port = Port();
  db.Database = QStringLiteral("postgres");
  db.Username = QStringLiteral("qv");
}

// Connect also creates the table, so every benchmark can assume bench_rows exists once it has
// connected.
void Connect(TUniConnection &db, int target = Postgres) {
  Configure(db, target);
  db.Connect();
  db.ExecSQL(QString::fromLatin1(CreateTable));
}

// SQLite has no TRUNCATE, so that target gets a DELETE of every row.
QString EmptyTable(int target) {
  return target == Sqlite ? QStringLiteral("delete from bench_rows") : QStringLiteral("truncate bench_rows");
}

// The rows as the record loop hands them to a writer: text.
const std::vector<QStringList> &TextRows() {
  // The texts mimic what a record loop hands a writer. ratio uses 17 significant digits so the
  // double survives the round trip through text, flag becomes "1" or "0", and a null note becomes
  // the text "(null)" rather than an empty string.
  static const std::vector<QStringList> rows = [] {
    std::vector<QStringList> texts;
    texts.reserve(RowCount);
    for (const Row &r : Rows())
      texts.push_back({QString::number(r.id), QString::number(r.big), QString::number(r.ratio, 'g', 17), r.amount,
                       r.code, r.name, r.at, r.flag ? QStringLiteral("1") : QStringLiteral("0"), QString::number(r.qty),
                       r.note.isNull() ? QStringLiteral("(null)") : r.note});
    return texts;
  }();
  return rows;
}

// Declared here because BM_LayerArrayInsert calls it before its definition further down.
void InsertAll(TUniConnection &db, const std::vector<Row> &rows, int target);

void BM_LayerArrayInsert(benchmark::State &state) {
  const int target = static_cast<int>(state.range(0));
  // Only PostgreSQL needs a server port; SQLite works from a file.
  if (target == Postgres && Port() == 0) {
    state.SkipWithError("QV_BENCH_PG_PORT is not set");
    return;
  }
  const std::vector<Row> &rows = Rows();
  TUniConnection db;
  // A driver error is the benchmark's failure, reported, not an abort.
  try {
    Connect(db, target);
  } catch (const Exception &e) {
    state.SkipWithError(e.Message().toStdString().c_str());
    return;
  }
  // An exception ends the loop with break, yet SetItemsProcessed still counts every iteration that
  // started.
  for (auto _ : state) {
    try {
      InsertAll(db, rows, target);
    } catch (const Exception &e) {
      state.SkipWithError(e.Message().toStdString().c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * RowCount);
}

// The writer as a conversion runs it: Replace (which empties the table),
// the values as text, arrays chosen by the writer.
void BM_WriterAppend(benchmark::State &state) {
  const int target = static_cast<int>(state.range(0));
  if (target == Postgres && Port() == 0) {
    state.SkipWithError("QV_BENCH_PG_PORT is not set");
    return;
  }
  // Called before the writer class is created by name from the provider and "Writer" below.
  RegisterDBClasses();
  const std::vector<QStringList> &rows = TextRows();
  try {
    TDBObjectFactory factory(target == Sqlite ? QStringLiteral("SQLite") : QStringLiteral("PostgreSQL"));
    Connect(factory.GetConnection(), target);
    TDBTableStruct table;
    table.SetFactory(&factory);
    table.Schema = target == Sqlite ? QString() : QStringLiteral("public");
    table.Table = QStringLiteral("bench_rows");
    table.LoadType = QStringLiteral("Replace");
    table.FillStruct();
    // This format matches the "yyyy-MM-dd hh:mm:ss" texts built in Rows, such as "2024-01-13
    // 10:12:24".
    table.DateFormats.SetValue(QStringLiteral("at"), QStringLiteral("yyyy-mm-dd hh24:mi:ss"));
    auto writer = TRttiUtil::CreateObjectAs<TUniDBWriter>(
        DialectClassName(factory.GetConnection().ProviderName, QStringLiteral("Writer")));
    writer->SetConnection(&factory.GetConnection());
    writer->SetTableStruct(&table);
    // The second benchmark argument picks the executor: 0 gives parameter arrays, any other value
    // the bulk interface.
    writer->SetExecutorName(state.range(1) == 0 ? QStringLiteral("batch_operate") : QStringLiteral("bulk_copy"));
    for (auto _ : state) {
      writer->BeforeWork();
      for (const QStringList &row : rows) {
        writer->NewRow();
        for (int i = 0; i < row.size(); ++i)
          writer->SetValue(i, row[i]);
        writer->Write();
      }
      writer->FlushBatch();
      writer->AfterWork();
      // The check runs after every iteration, so a single short write ends the benchmark with an
      // error instead of a misleading rate.
      if (writer->WrittenCount() != RowCount) {
        state.SkipWithError("the writer did not write every row");
        break;
      }
    }
  } catch (const Exception &e) {
    state.SkipWithError(e.Message().toStdString().c_str());
  }
  state.SetItemsProcessed(state.iterations() * RowCount);
}

// Empties the table, then inserts every row in one transaction through one prepared statement,
// executing it once per array of ArrayRows rows before the single commit.
void InsertAll(TUniConnection &db, const std::vector<Row> &rows, int target) {
  {
    db.ExecSQL(EmptyTable(target));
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
    // start advances by whole arrays; slot k of each parameter takes row start + k.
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
        // A null note must be marked null in its slot, since every slot is rewritten on each
        // array.
        if (r.note.isNull())
          note.SetNull(k);
        else
          note.AsWideString(r.note, k);
      }
      // One Execute sends all ArrayRows rows currently held in the parameter slots.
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
  // This goes straight to libpq, outside the data-access layer, as the reference for the other
  // benchmarks.
  PGconn *pg = PQconnectdb(conninfo.c_str());
  if (PQstatus(pg) != CONNECTION_OK) {
    state.SkipWithError(PQerrorMessage(pg));
    PQfinish(pg);
    return;
  }
  PQclear(PQexec(pg, CreateTable));
  for (auto _ : state) {
    PQclear(PQexec(pg, "truncate bench_rows"));
    // BEGIN and COMMIT wrap the COPY so the whole load is one transaction, as in InsertAll.
    PQclear(PQexec(pg, "begin"));
    PQclear(PQexec(pg, "copy bench_rows from stdin"));
    std::string buffer;
    // The buffer is reserved at 1 MiB and sent once it passes 1048576 − 512 = 1048064 bytes, so a
    // short row never makes it grow past the reservation.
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
      // t and f are COPY text format's boolean values.
      buffer += r.flag ? "t" : "f";
      buffer += '\t';
      buffer += std::to_string(r.qty);
      buffer += '\t';
      // \N is how COPY text format marks NULL, so a null note becomes SQL NULL.
      buffer += r.note.isNull() ? std::string("\\N") : r.note.toStdString();
      buffer += '\n';
      if (buffer.size() > (1 << 20) - 512) {
        PQputCopyData(pg, buffer.data(), static_cast<int>(buffer.size()));
        buffer.clear();
      }
    }
    // Whatever remains after the last full chunk is sent before the end of the copy is signalled.
    PQputCopyData(pg, buffer.data(), static_cast<int>(buffer.size()));
    PQputCopyEnd(pg, nullptr);
    // PQgetResult collects the COPY command's result once PQputCopyEnd has been sent, and it must
    // be taken before the next command.
    PQclear(PQgetResult(pg));
    PQclear(PQexec(pg, "commit"));
  }
  PQfinish(pg);
  state.SetItemsProcessed(state.iterations() * RowCount);
}

// Rows per second of wall time: most of the work is the server's.
BENCHMARK(BM_LayerArrayInsert)->Arg(Postgres)->Arg(Sqlite)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
// Second argument: 0 parameter arrays, 1 the bulk interface.
BENCHMARK(BM_WriterAppend)
    ->ArgsProduct({{Postgres, Sqlite}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
// Three iterations of one full load each, measured in wall-clock milliseconds like the other two
// benchmarks.
BENCHMARK(BM_PostgresCopy)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
} // namespace quorvane
