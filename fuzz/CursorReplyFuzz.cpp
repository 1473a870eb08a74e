// libFuzzer target: any bytes as the body of a find or getMore reply. The
// reply walker must stay inside the bytes, and every document it finds must
// load or raise the codec's error, as the cursor does with them.

#include "mongo/client/BSONDocument.h"
#include "mongo/client/MongoCommand_p.h"

#include <QtEndian>

using namespace quorvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
  mongocmd::CursorBatch batch;
  if (mongocmd::ParseCursorReply(bytes.constData(), bytes.size(), &batch) != mongocmd::CursorReply::Batch)
    return 0;
  TBytesStream stream(bytes);
  stream.Seek(batch.first - bytes.constData(), SeekOrigin::Begin);
  static TBSONDocument doc;
  for (int32_t i = 0; i < batch.count; ++i) {
    int64_t available = 0;
    const char *p = stream.Peek(&available);
    const int64_t header = mongocmd::BatchElementHeader(p, available);
    if (header < 0)
      return 0;
    stream.Seek(header, SeekOrigin::Current);
    // As the cursor does: a document that cannot be decoded is stepped over
    // by its length, one whose length does not fit ends the batch.
    p += header;
    available -= header;
    const int32_t length = available >= 4 ? qFromLittleEndian<int32_t>(p) : 0;
    if (length < 5 || length > available)
      return 0;
    const int64_t end = stream.Position() + length;
    try {
      doc.ClearValues();
      doc.Load(stream);
    } catch (const Exception &) {
      stream.Seek(end, SeekOrigin::Begin);
    }
  }
  return 0;
}
