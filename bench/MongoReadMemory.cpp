// Reads a whole collection of the fixture server through TMongoReader and
// prints the rows read and the process's peak resident size, so that runs
// over collections of different lengths can be compared.
//   qv_mongo_read_memory PORT DATABASE COLLECTION

#include "mongo/source/MongoConnection.h"
#include "mongo/source/MongoReader.h"

#include <cstdio>
#include <cstdlib>

#include "BenchSupport.h"

int main(int argc, char **argv) {
  using namespace quorvane;
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s PORT DATABASE COLLECTION\n", argv[0]);
    return 2;
  }
  try {
    TMongoConnection connection;
    connection.Host = QStringLiteral("127.0.0.1");
    connection.Port = std::atoi(argv[1]);
    connection.Database = QString::fromUtf8(argv[2]);
    connection.Connect();
    TMongoReader reader(connection);
    reader.Collection = QString::fromUtf8(argv[3]);
    reader.Open();
    long long rows = 0;
    long long chars = 0;
    long peakAt10000 = 0;
    while (reader.HasRecord()) {
      for (int i = 0; i < reader.ColumnCount(); ++i)
        chars += reader.FilteredValue(i).size();
      reader.Next();
      if (++rows == 10000)
        peakAt10000 = bench::PeakResidentKiB();
    }
    reader.Close();
    std::printf("%s: %lld rows (%lld characters), peak resident size %ld KiB (%ld KiB after 10,000 rows)\n", argv[3],
                rows, chars, bench::PeakResidentKiB(), peakAt10000);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
