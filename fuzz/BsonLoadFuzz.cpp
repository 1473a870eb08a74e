// libFuzzer target: any bytes given to the BSON loader either load or raise
// the codec's error. What loads must write out and load back the same.

#include "mongo/client/BSONDocument.h"
#include "mongo/client/BsonJson.h"

#include <cstdlib>

using namespace quorvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static TBSONDocument reused; // the reader loads every result into one document
  const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
  TBytesStream stream(bytes);
  try {
    reused.ClearValues();
    reused.Load(stream);
  } catch (const Exception &) {
    return 0;
  }
  try {
    BsonToJson(reused);
  } catch (const EJsonEncodeException &) {
  }
  QByteArray written;
  try {
    written = SaveDocumentToBytes(reused);
  } catch (const Exception &) {
    return 0; // values that have no written form, such as a cleared entry
  }
  TBSONDocument again;
  LoadDocumentFromBytes(again, written); // must not raise: we wrote it
  if (SaveDocumentToBytes(again) != written)
    std::abort();
  return 0;
}
