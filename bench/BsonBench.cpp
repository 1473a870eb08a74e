// Reading a result: documents loaded one after another from one buffer into
// one reused document, each written as JSON text. The reference is libbson
// on the same bytes: bson_init_static + bson_as_relaxed_extended_json.

#include "mongo/client/BSONDocument.h"
#include "mongo/client/BsonJson.h"

#include <benchmark/benchmark.h>
#include <bson/bson.h>
#include <vector>

namespace {

using namespace quorvane;

// Each benchmark loads and converts exactly this many documents per iteration, and
// SetItemsProcessed multiplies the iteration count by it, so the buffer built below must hold at
// least this many documents.
constexpr int DocumentCount = 1000;

// Typical documents: an ObjectId, strings, int32, int64, doubles, booleans,
// dates, a null, a nested document and two arrays; 17 fields in all.
const QByteArray &Documents() {
  // The static lambda builds the buffer once, on the first call, so both benchmarks read the same
  // bytes and their setup is not timed.
  static const QByteArray bytes = [] {
    TBytesStream stream;
    for (int i = 0; i < DocumentCount; ++i) {
      TBSONDocument doc;
      // The "_id" text pads i % 10000 to four digits with zeros, so i = 42 gives "0042" inside the
      // string.
      doc.Set_Item(
          "_id",
          Variant(QStringLiteral("ObjectID(\"5f1a%1c0ffee0123456789a\")").arg(i % 10000, 4, 10, QLatin1Char('0'))));
      doc.Set_Item("name", Variant(QStringLiteral("Customer number %1").arg(i)));
      doc.Set_Item("email", Variant(QStringLiteral("customer%1@example.com").arg(i)));
      doc.Set_Item("age", Variant(18 + i % 60));
      doc.Set_Item("visits", Variant(static_cast<long long>(i) * 1000003LL));
      doc.Set_Item("balance", Variant(i * 1.25 + 0.01));
      doc.Set_Item("score", Variant(i / 7.0));
      doc.Set_Item("active", Variant(i % 2 == 0));
      doc.Set_Item("verified", Variant(i % 3 == 0));
      // The 3600000LL literal makes the product 64-bit, so i = 999 gives 3596400000 without int
      // overflow; each document is one hour after the previous one.
      doc.Set_Item("created", Variant::DateFromUnixMs(1577934245678LL + i * 3600000LL));
      doc.Set_Item("updated", Variant::DateFromUnixMs(1607934245678LL + i * 60000LL));
      doc.Set_Item("notes", Variant::Null());
      BSONDocumentPtr address = NewDocument();
      address->Set_Item("street", Variant(QStringLiteral("%1 Main Street").arg(i)));
      address->Set_Item("city", Variant("Springfield"));
      address->Set_Item("zip", Variant(10000 + i));
      // The nested document goes in as a Variant holding the shared pointer cast to IInterface.
      doc.Set_Item("address", Variant(std::static_pointer_cast<IInterface>(address)));
      auto tags = std::make_shared<VarArray>();
      tags->elementType = VarType::String;
      tags->items = {Variant("retail"), Variant("priority"), Variant(QStringLiteral("region-%1").arg(i % 5))};
      doc.Set_Item("tags", Variant::OfArray(tags));
      auto scores = std::make_shared<VarArray>();
      scores->elementType = VarType::Int32;
      scores->items = {Variant(i % 10), Variant(i % 100), Variant(i % 1000)};
      doc.Set_Item("history", Variant::OfArray(scores));
      doc.Set_Item("code", Variant(QStringLiteral("C-%1").arg(i)));
      doc.Set_Item("ratio", Variant(0.5 + i % 10 * 0.1));
      // Every document is appended to the same stream, so the buffer is the documents back to
      // back. Under the BSON format each starts with its own 4-byte total length, which the
      // libbson loop depends on.
      doc.Save(stream, true);
    }
    return stream.Bytes();
  }();
  return bytes;
}

void BM_QuorvaneLoadAndJson(benchmark::State &state) {
  const QByteArray &bytes = Documents();
  // The document is reused for every load and cleared before each one, so no field of the previous
  // document carries over.
  TBSONDocument doc;
  size_t written = 0;
  for (auto _ : state) {
    // A new stream over the same bytes restarts reading at the first document on every iteration.
    TBytesStream stream(bytes);
    for (int i = 0; i < DocumentCount; ++i) {
      doc.ClearValues();
      doc.Load(stream);
      const QString json = BsonToJson(doc);
      written += static_cast<size_t>(json.size());
    }
  }
  // The summed JSON lengths go to DoNotOptimize so the compiler cannot discard the conversions.
  benchmark::DoNotOptimize(written);
  state.SetItemsProcessed(state.iterations() * DocumentCount);
}
BENCHMARK(BM_QuorvaneLoadAndJson);

void BM_LibbsonRelaxedJson(benchmark::State &state) {
  const QByteArray &bytes = Documents();
  const auto *data = reinterpret_cast<const uint8_t *>(bytes.constData());
  size_t written = 0;
  for (auto _ : state) {
    size_t offset = 0;
    for (int i = 0; i < DocumentCount; ++i) {
      uint32_t length;
      // memcpy reads the length prefix without an aligned load, since offset can be any byte
      // position.
      memcpy(&length, data + offset, 4);
      bson_t doc;
      // bson_init_static wraps the bytes in place, with no copy, for the lifetime of the loop
      // body.
      if (!bson_init_static(&doc, data + offset, length))
        state.SkipWithError("libbson refused a document");
      size_t jsonLength = 0;
      // The JSON text is allocated by libbson and must be released with bson_free, as on the next
      // lines.
      char *json = bson_as_relaxed_extended_json(&doc, &jsonLength);
      written += jsonLength;
      bson_free(json);
      // Moving by the full document length lands exactly on the next document's length prefix.
      offset += length;
    }
  }
  benchmark::DoNotOptimize(written);
  state.SetItemsProcessed(state.iterations() * DocumentCount);
}
BENCHMARK(BM_LibbsonRelaxedJson);

} // namespace
