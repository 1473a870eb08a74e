// Reading a collection of 200,000 typical documents (15 fields: strings,
// integers, doubles, a date, a boolean, a nested document, an array, a null
// now and then) from the fixture server as rows of text through
// TMongoReader, against the MongoDB C driver iterating the same collection
// from the same server and turning each document into relaxed extended JSON.
//
// The server comes from QV_BENCH_MONGO_PORT (`make bench` starts one with
// bench.typical); the fixture serves plain scans from bytes encoded once.

#include "mongo/source/MongoConnection.h"
#include "mongo/source/MongoReader.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <mongoc/mongoc.h>
#include <string>

namespace quorvane {
namespace {

int Port() {
  const char *port = std::getenv("QV_BENCH_MONGO_PORT");
  return port ? std::atoi(port) : 0;
}

void ReaderRows(benchmark::State &state) {
  if (Port() == 0) {
    state.SkipWithError("QV_BENCH_MONGO_PORT is not set (make bench starts the server)");
    return;
  }
  TMongoConnection connection;
  connection.Host = QStringLiteral("127.0.0.1");
  connection.Port = Port();
  connection.Database = QStringLiteral("bench");
  connection.Connect();
  int64_t rows = 0;
  int64_t chars = 0;
  for (auto _ : state) {
    TMongoReader reader(connection);
    reader.Collection = QStringLiteral("typical");
    reader.Open();
    const int columns = reader.ColumnCount();
    while (reader.HasRecord()) {
      for (int i = 0; i < columns; ++i)
        chars += reader.FilteredValue(i).size();
      reader.Next();
      ++rows;
    }
    reader.Close();
  }
  benchmark::DoNotOptimize(chars);
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
  state.counters["rows"] = static_cast<double>(rows) / static_cast<double>(state.iterations());
}

// batchSize 0 leaves the batch sizes to the server, as the driver does by
// default; 111 asks for the reader's batches.
void CDriverRelaxedJson(benchmark::State &state) {
  if (Port() == 0) {
    state.SkipWithError("QV_BENCH_MONGO_PORT is not set (make bench starts the server)");
    return;
  }
  // The driver is initialised once per process.
  static const bool initialised = [] {
    mongoc_init();
    return true;
  }();
  benchmark::DoNotOptimize(initialised);
  const std::string uri = "mongodb://127.0.0.1:" + std::to_string(Port()) + "/?directConnection=true";
  mongoc_client_t *client = mongoc_client_new(uri.c_str());
  mongoc_collection_t *collection = mongoc_client_get_collection(client, "bench", "typical");
  bson_t *filter = bson_new();
  bson_t *opts = bson_new();
  if (state.range(0) > 0)
    BSON_APPEND_INT32(opts, "batchSize", static_cast<int32_t>(state.range(0)));
  int64_t rows = 0;
  int64_t chars = 0;
  for (auto _ : state) {
    mongoc_cursor_t *cursor = mongoc_collection_find_with_opts(collection, filter, opts, nullptr);
    const bson_t *doc;
    while (mongoc_cursor_next(cursor, &doc)) {
      size_t length = 0;
      char *json = bson_as_relaxed_extended_json(doc, &length);
      chars += static_cast<int64_t>(length);
      bson_free(json);
      ++rows;
    }
    bson_error_t error;
    if (mongoc_cursor_error(cursor, &error))
      state.SkipWithError(error.message);
    mongoc_cursor_destroy(cursor);
  }
  benchmark::DoNotOptimize(chars);
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
  state.counters["rows"] = static_cast<double>(rows) / static_cast<double>(state.iterations());
  bson_destroy(opts);
  bson_destroy(filter);
  mongoc_collection_destroy(collection);
  mongoc_client_destroy(client);
}

BENCHMARK(ReaderRows)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(CDriverRelaxedJson)->Arg(0)->Arg(111)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
} // namespace quorvane
