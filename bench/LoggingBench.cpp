// Cost of tracing: nearly every step of a conversion logs at debug level on
// "Global", which in both modes lands in the bounded debug buffer.

#include "app/FileLogAppender.h"
#include "app/Log.h"
#include "app/Logger.h"
#include "app/MemoryLogAppender.h"

#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>

namespace {

using namespace quorvane;

// Reference: building the message text alone.
void BM_BuildMessage(benchmark::State &state) {
  int i = 0;
  for (auto _ : state) {
    QString message = QStringLiteral("Row ") + QString::number(++i) + QStringLiteral(" written");
    benchmark::DoNotOptimize(message);
  }
}
BENCHMARK(BM_BuildMessage);

void BM_DebugToBuffer(benchmark::State &state) {
  TLog::AttachDebugBuffer();
  int i = 0;
  for (auto _ : state)
    TLog::Global().Debug(QStringLiteral("Row ") + QString::number(++i) + QStringLiteral(" written"));
}
BENCHMARK(BM_DebugToBuffer);

void BM_FileLine(benchmark::State &state) {
  const QString fileName = QDir::tempPath() + QStringLiteral("/quorvane-bench.log");
  for (auto _ : state)
    AppendLogLine(fileName, QStringLiteral("[info]\tRow written"));
  QFile::remove(fileName);
}
BENCHMARK(BM_FileLine);

} // namespace

namespace {
void BM_TimeStamp(benchmark::State &state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(quorvane::LogTimeStamp());
}
BENCHMARK(BM_TimeStamp);
} // namespace
