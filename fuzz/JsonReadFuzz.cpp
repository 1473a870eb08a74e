// libFuzzer target: any text given to the JSON reader either parses or raises
// the reader's (or a conversion) error; what parses writes out as JSON that
// reads back.

#include "mongo/client/BSONDocument.h"
#include "mongo/client/BsonJson.h"

#include <cstdlib>

using namespace quorvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
  BSONDocumentPtr doc;
  try {
    doc = JsonToBson(text);
  } catch (const Exception &) {
    return 0;
  }
  QString json;
  try {
    json = BsonToJson(*doc);
  } catch (const EJsonEncodeException &) {
    return 0;
  }
  try {
    SaveDocumentToBytes(static_cast<TBSONDocument &>(*doc));
  } catch (const Exception &) {
  }
  // The writer's output is valid input for the reader.
  try {
    JsonToBson(json);
  } catch (const Exception &) {
    std::abort();
  }
  return 0;
}
