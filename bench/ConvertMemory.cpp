// Converts a whole collection of the fixture server into a new PostgreSQL
// table (Append, the bulk interface) and prints the rows and the process's
// peak resident size, so that runs over collections of different lengths
// can be compared.
//   qv_convert_memory MONGO_PORT PG_PORT COLLECTION

#include "db/DBConvertGlobalStore.h"
#include "db/DBConvertObjectFactory.h"
#include "db/DBGlobalStore.h"
#include "db/DBObjectFactory.h"
#include "db/MsSqlDBClassInit.h"
#include "db/TableDestOptions.h"
#include "mongo/source/MongoConnection.h"
#include "mongo/source/MongoConvertGlobalStore.h"
#include "mongo/source/MongoSourceOptions.h"
#include "platform/UniConnection.h"

#include <cstdio>
#include <cstdlib>

#include "BenchSupport.h"

// The program needs exactly three arguments and exits with 2 if it gets any other number. It exits
// with 1 on any std::exception and with 0 after a finished run, including one in which some rows
// failed.
int main(int argc, char **argv) {
  using namespace quorvane;
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s MONGO_PORT PG_PORT COLLECTION\n", argv[0]);
    return 2;
  }
  try {
    RegisterDBClasses();
    TMongoConnection mongo;
    mongo.Host = QStringLiteral("127.0.0.1");
    // atoi gives 0 for text that is not a number; the port is not checked before Connect.
    mongo.Port = std::atoi(argv[1]);
    mongo.Database = QStringLiteral("bench");
    mongo.Connect();
    TMongoConvertObjectFactory mongoFactory;
    mongoFactory.SetConnection(&mongo);
    TMongoConvertGlobalStore::Set(&mongoFactory);
    TDBObjectFactory db(QStringLiteral("PostgreSQL"));
    TUniConnection &pg = db.GetConnection();
    pg.Server = QStringLiteral("127.0.0.1");
    pg.Port = std::atoi(argv[2]);
    pg.Database = QStringLiteral("postgres");
    pg.Username = QStringLiteral("qv");
    pg.Connect();
    // Dropping and recreating the table makes each run start empty; the columns are those of
    // bench_conv in the conversion benchmark.
    pg.ExecSQL(QStringLiteral("drop table if exists bench_memory"));
    pg.ExecSQL(QStringLiteral("create table bench_memory (active boolean, address text, city text, code text, "
                              "created timestamp, email text, n integer, name text, note text, price double "
                              "precision, qty bigint, ratio double precision, score double precision, tags text)"));
    // The destination factories are registered globally, as the Mongo factory is above, before
    // ConvertOne runs the item.
    TDBGlobalStore::Set(&db);
    TDBConvertObjectFactory dbConvert;
    dbConvert.SetConnection(&pg);
    TDBConvertGlobalStore::Set(&dbConvert);

    TMongoCollectionSourceOptions source;
    source.SetSourceCollection(QString::fromUtf8(argv[3]));
    TTableDestOptions dest;
    dest.Schema = QStringLiteral("public");
    dest.DestTable = QStringLiteral("bench_memory");
    const bench::TItemRun run = bench::ConvertOne(source, dest);
    // The peak covers the whole process since it started, so it includes the connections and the
    // table setup as well as the conversion.
    std::printf("%s into PostgreSQL: %d rows written, %d failed, peak resident size %ld KiB\n", argv[3],
                run.ConvertedRows, run.ErrorRows, bench::PeakResidentKiB());
    pg.ExecSQL(QStringLiteral("drop table bench_memory"));
    // The global stores are reset before mongoFactory, db and dbConvert go out of scope at the end
    // of the try block, so no store is left pointing at a destroyed object.
    TDBConvertGlobalStore::Set(nullptr);
    TDBGlobalStore::Set(nullptr);
    TMongoConvertGlobalStore::Set(nullptr);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
