// One item converted end to end: the 200,000 typical documents of the
// fixture server (bench.typical, 15 fields) into a new table through the
// source options, the conversion item and the record loop, Append: into
// PostgreSQL and SQLite through their bulk interfaces (the default), and
// into PostgreSQL with bulk=off. Against it, in the same run: the reader
// alone (ReaderRows in MongoReadBench.cpp) and the writer alone, fed the same
// rows from memory, with the CPU time of all its threads per row; and a bare
// COPY of the same rows as the writer made them, read back from the table.
//
// QV_BENCH_MONGO_PORT and QV_BENCH_PG_PORT name the servers (`make bench`
// starts both).

#include "db/DBConvertGlobalStore.h"
#include "db/DBConvertObjectFactory.h"
#include "db/DBGlobalStore.h"
#include "db/DBObjectFactory.h"
#include "db/DBWriter.h"
#include "db/MsSqlDBClassInit.h"
#include "db/TableDestOptions.h"
#include "engine/ConvertItem.h"
#include "engine/ConvertOptions.h"
#include "engine/Converter.h"
#include "mongo/source/MongoConnection.h"
#include "mongo/source/MongoConvertGlobalStore.h"
#include "mongo/source/MongoReader.h"
#include "mongo/source/MongoSourceOptions.h"
#include "platform/Exception.h"
#include "platform/UniConnection.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <libpq-fe.h>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"

namespace quorvane {
namespace {

int EnvPort(const char *name) {
  const char *port = std::getenv(name);
  return port ? std::atoi(port) : 0;
}

const char *const kCreate =
    "create table bench_conv (active boolean, address text, city text, code text, created timestamp, email text, "
    "n integer, name text, note text, price double precision, qty bigint, ratio double precision, "
    "score double precision, tags text)";

// The destinations of the benchmarks (the benchmark's argument).
enum Destination { PostgresBulk = 0, SqliteBulk = 1, PostgresStatements = 2 };

// Both servers and the factories of a conversion, set up once.
struct Servers {
  TMongoConnection mongo;
  TMongoConvertObjectFactory mongoFactory;
  std::unique_ptr<TDBObjectFactory> db;
  TDBConvertObjectFactory dbConvert;
  std::unique_ptr<TDBObjectFactory> sqlite;
  TDBConvertObjectFactory sqliteConvert;
  QString error;

  Servers() {
    if (EnvPort("QV_BENCH_MONGO_PORT") == 0 || EnvPort("QV_BENCH_PG_PORT") == 0) {
      error = QStringLiteral("QV_BENCH_MONGO_PORT or QV_BENCH_PG_PORT is not set (make bench starts both)");
      return;
    }
    try {
      RegisterDBClasses();
      mongo.Host = QStringLiteral("127.0.0.1");
      mongo.Port = EnvPort("QV_BENCH_MONGO_PORT");
      mongo.Database = QStringLiteral("bench");
      mongo.Connect();
      mongoFactory.SetConnection(&mongo);
      TMongoConvertGlobalStore::Set(&mongoFactory);
      db = std::make_unique<TDBObjectFactory>(QStringLiteral("PostgreSQL"));
      TUniConnection &pg = db->GetConnection();
      pg.Server = QStringLiteral("127.0.0.1");
      pg.Port = EnvPort("QV_BENCH_PG_PORT");
      pg.Database = QStringLiteral("postgres");
      pg.Username = QStringLiteral("qv");
      pg.Connect();
      pg.ExecSQL(QStringLiteral("drop table if exists bench_conv"));
      pg.ExecSQL(QString::fromLatin1(kCreate));
      dbConvert.SetConnection(&pg);
      sqlite = std::make_unique<TDBObjectFactory>(QStringLiteral("SQLite"));
      TUniConnection &lite = sqlite->GetConnection();
      lite.Database = QStringLiteral("/tmp/quorvane-bench.db");
      lite.Connect();
      lite.ExecSQL(QStringLiteral("drop table if exists bench_conv"));
      lite.ExecSQL(QString::fromLatin1(kCreate));
      sqliteConvert.SetConnection(&lite);
    } catch (const Exception &e) {
      error = e.Message();
    }
  }
};

Servers &GetServers() {
  static Servers servers;
  return servers;
}

// The servers, or null when they are not there (the benchmark is skipped).
Servers *Ready(benchmark::State &state) {
  Servers &servers = GetServers();
  if (!servers.error.isEmpty()) {
    state.SkipWithError(servers.error.toStdString().c_str());
    return nullptr;
  }
  return &servers;
}

// An emptied bench_conv of the destination as the table of the options.
void EmptyTable(Servers &servers, TTableDestOptions &dest, int destination) {
  const bool sqlite = destination == SqliteBulk;
  TDBGlobalStore::Set(sqlite ? servers.sqlite.get() : servers.db.get());
  TDBConvertGlobalStore::Set(sqlite ? &servers.sqliteConvert : &servers.dbConvert);
  SetBulkLoading(destination != PostgresStatements);
  (sqlite ? servers.sqlite : servers.db)
      ->GetConnection()
      .ExecSQL(sqlite ? QStringLiteral("delete from bench_conv") : QStringLiteral("truncate bench_conv"));
  dest.Schema = sqlite ? QString() : QStringLiteral("public");
  dest.DestTable = QStringLiteral("bench_conv");
}

void Report(benchmark::State &state, int64_t rows) {
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
  state.counters["rows"] = static_cast<double>(rows) / static_cast<double>(state.iterations());
}

void ConvertEndToEnd(benchmark::State &state) {
  Servers *servers = Ready(state);
  if (!servers)
    return;
  int64_t rows = 0;
  try {
    for (auto _ : state) {
      TMongoCollectionSourceOptions source;
      source.SetSourceCollection(QStringLiteral("typical"));
      TTableDestOptions dest;
      EmptyTable(*servers, dest, static_cast<int>(state.range(0)));
      const bench::TItemRun run = bench::ConvertOne(source, dest);
      if (run.ErrorRows > 0) {
        state.SkipWithError(("rows failed: " + run.LastError.toStdString()).c_str());
        return;
      }
      rows += run.ConvertedRows;
    }
  } catch (const Exception &e) {
    state.SkipWithError(e.Message().toStdString().c_str());
    return;
  }
  Report(state, rows);
}

// The rows as the reader gives them, read once.
const std::vector<QStringList> &SourceRows() {
  static std::vector<QStringList> rows;
  if (rows.empty()) {
    TMongoReader reader(GetServers().mongo);
    reader.Collection = QStringLiteral("typical");
    reader.Open();
    const int columns = reader.ColumnCount();
    while (reader.HasRecord()) {
      QStringList row;
      for (int i = 0; i < columns; ++i)
        row << reader.FilteredValue(i);
      rows.push_back(std::move(row));
      reader.Next();
    }
    reader.Close();
  }
  return rows;
}

void WriterAlone(benchmark::State &state) {
  Servers *servers = Ready(state);
  if (!servers)
    return;
  int64_t rows = 0;
  double cpu = 0;
  try {
    const std::vector<QStringList> &source = SourceRows();
    for (auto _ : state) {
      const double cpuBefore = bench::ProcessCpuSeconds();
      TTableDestOptions dest;
      EmptyTable(*servers, dest, static_cast<int>(state.range(0)));
      dest.PrepareConvert();
      dest.SelectWriter();
      TDataWriter &writer = *dest.Writer();
      writer.BeforeWork();
      for (const QStringList &row : source) {
        writer.NewRow();
        for (int i = 0; i < row.size(); ++i)
          writer.SetValue(i, row[i]);
        writer.Write();
      }
      writer.FlushBatch();
      writer.AfterWork();
      if (writer.FailedCount() > 0) {
        state.SkipWithError("rows failed");
        return;
      }
      rows += writer.WrittenCount();
      cpu += bench::ProcessCpuSeconds() - cpuBefore;
    }
  } catch (const Exception &e) {
    state.SkipWithError(e.Message().toStdString().c_str());
    return;
  }
  Report(state, rows);
  state.counters["cpu_us/row"] = rows > 0 ? cpu * 1e6 / static_cast<double>(rows) : 0;
}

// The rows the writer loaded into PostgreSQL, taken out by COPY TO once and
// loaded again by a bare COPY FROM in chunks of 4000 rows, each its own
// transaction as the writer's are.
void BareCopyOfWrittenRows(benchmark::State &state) {
  Servers *servers = Ready(state);
  if (!servers)
    return;
  const std::string conninfo =
      "host=127.0.0.1 port=" + std::to_string(EnvPort("QV_BENCH_PG_PORT")) + " dbname=postgres user=qv";
  PGconn *pg = PQconnectdb(conninfo.c_str());
  std::vector<std::string> chunks;
  int64_t count = 0;
  {
    PQclear(PQexec(pg, "COPY bench_conv TO STDOUT"));
    std::string chunk;
    int inChunk = 0;
    char *line = nullptr;
    int size = 0;
    while ((size = PQgetCopyData(pg, &line, 0)) > 0) {
      chunk.append(line, static_cast<size_t>(size));
      PQfreemem(line);
      ++count;
      if (++inChunk == 4000) {
        chunks.push_back(std::move(chunk));
        chunk.clear();
        inChunk = 0;
      }
    }
    if (!chunk.empty())
      chunks.push_back(std::move(chunk));
    PQclear(PQgetResult(pg));
  }
  if (count == 0) {
    state.SkipWithError("bench_conv is empty: WriterAlone runs first");
    PQfinish(pg);
    return;
  }
  int64_t rows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    PQclear(PQexec(pg, "truncate bench_conv"));
    state.ResumeTiming();
    for (const std::string &chunk : chunks) {
      PQclear(PQexec(pg, "COPY bench_conv FROM STDIN"));
      PQputCopyData(pg, chunk.data(), static_cast<int>(chunk.size()));
      PQputCopyEnd(pg, nullptr);
      PQclear(PQgetResult(pg));
    }
    rows += count;
  }
  PQfinish(pg);
  Report(state, rows);
}

// Each destination, two runs of the whole load, in wall-clock time.
void EveryDestination(benchmark::internal::Benchmark *bench) {
  bench->ArgName("dest")
      ->Arg(PostgresBulk)
      ->Arg(SqliteBulk)
      ->Arg(PostgresStatements)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(2)
      ->UseRealTime();
}
BENCHMARK(ConvertEndToEnd)->Apply(EveryDestination);
BENCHMARK(WriterAlone)->Apply(EveryDestination);
BENCHMARK(BareCopyOfWrittenRows)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace
} // namespace quorvane
