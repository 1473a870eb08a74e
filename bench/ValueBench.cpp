// Date and number texts: decoding 1,000,000 date texts by a fixed format
// against glibc's strptime + timegm on the same texts, "detect per record"
// over a mix of formats, and number classification and conversion against
// strtod.

#include "db/DateFormatParsers.h"
#include "engine/NumberFormat.h"

#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace quorvane {
namespace {

// Each data set holds this many texts. Each benchmark reports iterations times this count as items
// processed, so the rates compare per text.
constexpr int ValueCount = 1000000;

// Pads to two digits with zeros: 7 gives "07" and 12 stays "12".
QString Two(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

const std::vector<QString> &IsoTexts() {
  // Built once by a static lambda on first call. The benchmarks call this before their timed loop,
  // so generating the texts is not timed.
  static const std::vector<QString> texts = [] {
    std::vector<QString> t;
    t.reserve(ValueCount);
    // Years run from 1990 to 2024 and days from 1 to 28, so every date exists. For example, i = 13
    // gives "2003-02-14 13:13:31", with seconds from 91 % 60 = 31.
    for (int i = 0; i < ValueCount; ++i)
      t.push_back(QStringLiteral("%1-%2-%3 %4:%5:%6")
                      .arg(1990 + i % 35)
                      .arg(Two(1 + i % 12), Two(1 + i % 28), Two(i % 24), Two(i % 60), Two((i * 7) % 60)));
    return t;
  }();
  return texts;
}

// Twenty-four notations of the detector's table, round robin.
const std::vector<QString> &MixedTexts() {
  static const std::vector<QString> texts = [] {
    const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::vector<QString> t;
    t.reserve(ValueCount);
    for (int i = 0; i < ValueCount; ++i) {
      // Days run from 13 to 27, above any month number, so a day-first text and a month-first text
      // cannot hold the same digits in both orders.
      const QString y = QString::number(1990 + i % 35), m = Two(1 + i % 12), d = Two(13 + i % 15);
      const QString h = Two(i % 24), mi = Two(i % 60), s = Two((i * 7) % 60), mon = QLatin1String(months[i % 12]);
      const QString forms[] = {
          y + "-" + m + "-" + d + " " + h + ":" + mi + ":" + s,
          d + "/" + m + "/" + y,
          m + "/" + d + "/" + y,
          y + "/" + m + "/" + d,
          d + "." + m + "." + y,
          d + " " + mon + " " + y,
          mon + " " + d + ", " + y,
          y + m + d,
          y + "-" + m + "-" + d + "T" + h + ":" + mi + ":" + s + "Z",
          y + "-" + m + "-" + d + "T" + h + ":" + mi + ":" + s + ".123Z",
          y + "-" + m + "-" + d + " " + h + ":" + mi + ":" + s + ".123",
          y + "-" + m + "-" + d,
          h + ":" + mi + ":" + s,
          d + "/" + m + "/" + y + " " + h + ":" + mi + ":" + s,
          y + "_" + m + "_" + d + " " + h + ":" + mi + ":" + s,
          y + ":" + m + ":" + d,
          d + "-" + mon + "-" + y.right(2),
          "Wed, " + d + " " + mon + " " + y,
          y + "-" + m + "-" + d + " " + h + ":" + mi + ":" + s + " UTC",
          y + "-" + m + "-" + d + "T" + h + ":" + mi + ":" + s + "+01:00",
          y + "." + m + "." + d,
          d + "-" + m + "-" + y,
          y + m + d + h + mi + s,
          "43466.5",
      };
      // Texts cycle through the 24 forms, so text i takes form i % 24. For example, i = 25 takes
      // the second form, dd/mm/yyyy.
      t.push_back(forms[i % std::size(forms)]);
    }
    return t;
  }();
  return texts;
}

void BM_DecodeFixedFormat(benchmark::State &state) {
  const std::vector<QString> &texts = IsoTexts();
  const TDateFormatParser parser;
  const QString format = QStringLiteral("yyyy-mm-dd hh24:mi:ss");
  // DoNotOptimize keeps each decoded result alive, so the compiler cannot drop the call.
  for (auto _ : state)
    for (const QString &text : texts)
      benchmark::DoNotOptimize(parser.DecodeByFormat(text, format));
  state.SetItemsProcessed(state.iterations() * ValueCount);
}

void BM_StrptimeTimegm(benchmark::State &state) {
  std::vector<std::string> texts;
  // Converting to std::string happens before the timed loop, so only strptime and timegm are
  // measured.
  for (const QString &t : IsoTexts())
    texts.push_back(t.toStdString());
  for (auto _ : state)
    for (const std::string &text : texts) {
      // Zeroed for each text, so fields that strptime leaves unset do not carry over from the
      // previous text.
      std::tm tm{};
      strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &tm);
      benchmark::DoNotOptimize(timegm(&tm));
    }
  state.SetItemsProcessed(state.iterations() * ValueCount);
}

void BM_DetectPerRecord(benchmark::State &state) {
  const std::vector<QString> &texts = MixedTexts();
  TPostgresDateFormatParser parser;
  // The parser gets this mode for every text of the mixed set.
  const QString format = QStringLiteral("detect per record");
  for (auto _ : state)
    for (const QString &text : texts)
      benchmark::DoNotOptimize(parser.Parse(text, format));
  state.SetItemsProcessed(state.iterations() * ValueCount);
}

const std::vector<QString> &NumberTexts() {
  static const std::vector<QString> texts = [] {
    std::vector<QString> t;
    t.reserve(ValueCount);
    for (int i = 0; i < ValueCount; ++i) {
      // Four shapes in turn. Case 0 is an integer. Case 1 is i/7 with up to 12 significant digits.
      // Case 2 is a negative decimal, such as i = 6 giving "-6.6". Case 3 is a large value, such
      // as i = 3 giving "3e+10".
      switch (i % 4) {
      case 0:
        t.push_back(QString::number(i));
        break;
      case 1:
        t.push_back(QString::number(i / 7.0, 'g', 12));
        break;
      case 2:
        t.push_back(QStringLiteral("-%1.%2").arg(i % 1000).arg(i % 97));
        break;
      default:
        t.push_back(QString::number(i * 1e10, 'g', 6));
        break;
      }
    }
    return t;
  }();
  return texts;
}

void BM_NumberClassifyConvert(benchmark::State &state) {
  const std::vector<QString> &texts = NumberTexts();
  // The separator '.' matches every text that NumberTexts produces.
  const TNumberFormatParser parser(QLatin1Char('.'));
  const QString mode = QStringLiteral("DB");
  for (auto _ : state)
    for (const QString &text : texts)
      benchmark::DoNotOptimize(parser.Convert(text, parser.Classify(text), mode));
  state.SetItemsProcessed(state.iterations() * ValueCount);
}

void BM_Strtod(benchmark::State &state) {
  std::vector<std::string> texts;
  // This is the baseline for the same texts, converted to std::string outside the timed loop.
  for (const QString &t : NumberTexts())
    texts.push_back(t.toStdString());
  for (auto _ : state)
    for (const std::string &text : texts)
      benchmark::DoNotOptimize(std::strtod(text.c_str(), nullptr));
  state.SetItemsProcessed(state.iterations() * ValueCount);
}

// Each benchmark runs exactly two iterations, reported in milliseconds, and each iteration walks
// all one million texts.
BENCHMARK(BM_DecodeFixedFormat)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_StrptimeTimegm)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_DetectPerRecord)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_NumberClassifyConvert)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Strtod)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
} // namespace quorvane
