/*
 * Exercises the logging pipeline. A TLogger prefixes each message with its level tag and passes it
 * to every attached appender whose threshold admits the level; TLog keeps named loggers that are
 * looked up ignoring case. The file appender adds a time stamp and appends CRLF-terminated UTF-8
 * lines, while the memory appender keeps lines in a list that is cut to a maximum size from time
 * to time. The tests feed messages through loggers or call Append directly and inspect what each
 * appender stored.
 */
#include "app/FileLogAppender.h"
#include "app/Log.h"
#include "app/Logger.h"
#include "app/MemoryLogAppender.h"
#include "support/TempDir.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

class RecordingAppender : public TLogAppender {
public:
  void Append(const QString &text) override { received.append(text); }
  QStringList received;
};

// Levels run from 0 to 4; any other value, such as 7, falls back to the debug tag.
TEST(LoggingTest, LevelPrefixes) {
  const struct {
    std::uint8_t level;
    const char *prefix;
  } cases[] = {{0, "[debug]\t"}, {1, "[info]\t"},  {2, "[warn]\t"},
               {3, "[error]\t"}, {4, "[fatal]\t"}, {7, "[debug]\t"}};
  for (const auto &c : cases)
    EXPECT_EQ(TLogger::LevelPrefix(c.level), QLatin1String(c.prefix)) << int(c.level);
}

// An appender takes a message whose level number is at or above its threshold. Level 7 therefore
// passes the error-only appender too, while its text carries the debug tag: filtering uses the
// number, the prefix uses the fallback.
TEST(LoggingTest, MessageReachesOnlyAppendersAtOrBelowItsLevel) {
  TLogger logger;
  RecordingAppender errorOnly;
  errorOnly.SetErrorLevel();
  RecordingAppender everything;
  everything.SetDebugLevel();
  logger.AddAppender(&errorOnly);
  logger.AddAppender(&everything);

  logger.Info(QStringLiteral("hello"));
  logger.Log(7, QStringLiteral("odd level"));
  logger.Error(QStringLiteral("bad"));

  EXPECT_EQ(errorOnly.received, QStringList({"[debug]\todd level", "[error]\tbad"}));
  EXPECT_EQ(everything.received, QStringList({"[info]\thello", "[debug]\todd level", "[error]\tbad"}));

  // After removal the appender keeps the two lines it already had, and the fatal message goes only
  // to the remaining one.
  logger.RemoveAppender(&errorOnly);
  logger.Fatal(QStringLiteral("late"));
  EXPECT_EQ(errorOnly.received.size(), 2);
  EXPECT_EQ(everything.received.last(), QStringLiteral("[fatal]\tlate"));
}

TEST(LoggingTest, LoggerNamesIgnoreCase) {
  // The global and command-line loggers are entries of the same name table, so any spelling of a
  // name returns the same object.
  EXPECT_EQ(&TLog::GetLogger(QStringLiteral("global")), &TLog::Global());
  EXPECT_EQ(&TLog::GetLogger(QStringLiteral("CmdLine")), &TLog::GetLogger(QStringLiteral("cmdline")));
  EXPECT_NE(&TLog::GetLogger(QStringLiteral("cmdline")), &TLog::Global());
  EXPECT_EQ(&TLog::CmdLine(), &TLog::GetLogger(QStringLiteral("CMDLINE")));
}

TEST(LoggingTest, FileLinesAreTimeStampedAndAppended) {
  test::TempDir dir;
  TLogger logger;
  TFileLogAppender appender(dir.FilePath(QStringLiteral("run.log")));
  appender.SetInfoLevel();
  logger.AddAppender(&appender);

  // Debug is below the appender's info threshold and must leave no line in the file.
  logger.Debug(QStringLiteral("not written"));
  logger.Info(QStringLiteral("first"));
  // Non-Latin text checks that the file is written as UTF-8.
  logger.Error(QStringLiteral("Zürich – 東京"));

  const QString text = QString::fromUtf8(dir.ReadFile(QStringLiteral("run.log")));
  // Each line is a bracketed time stamp with milliseconds after a colon, a blank, the level tag,
  // the text and CRLF; the anchors make sure the file holds nothing else.
  static const QRegularExpression line(
      QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3}\\] \\[info\\]\\tfirst\\r\\n"
                     "\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3}\\] \\[error\\]\\tZürich – 東京\\r\\n$"));
  EXPECT_TRUE(line.match(text).hasMatch()) << text.toStdString();
}

// An empty file name makes writing a no-op, and AppendLogLine reports it as success.
TEST(LoggingTest, EmptyFileNameDropsTheLine) {
  TFileLogAppender appender{QString()};
  EXPECT_NO_THROW(appender.Append(QStringLiteral("nowhere")));
  EXPECT_TRUE(AppendLogLine(QString(), QStringLiteral("nowhere")));
}

// Writing into a folder that does not exist fails: the appender swallows the failure,
// AppendLogLine returns false, and across both calls the notice on stderr appears exactly once.
TEST(LoggingTest, UnwritableFileIsReportedOnceAndNeverThrows) {
  test::TempDir dir;
  const QString fileName = dir.FilePath(QStringLiteral("missing-folder/run.log"));
  TFileLogAppender appender(fileName);
  testing::internal::CaptureStderr();
  EXPECT_NO_THROW(appender.Append(QStringLiteral("one")));
  EXPECT_FALSE(AppendLogLine(fileName, QStringLiteral("two")));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("cannot write log file"), std::string::npos) << err;
  EXPECT_EQ(err.find("cannot write log file"), err.rfind("cannot write log file")) << err;
}

// The size check runs on one append in 1001, not on each. After 1000 lines of 100 characters the
// text is far over 1024, and only the 1001st append cuts it to exactly 1024 characters, led by a
// six-dot marker.
TEST(LoggingTest, MemoryBufferIsCutOnlyOnEvery1001stAppend) {
  TMemoryLogAppender buffer(1024);
  const QString hundred(100, QLatin1Char('x'));
  for (int i = 0; i < 1000; ++i)
    buffer.Append(hundred);
  EXPECT_EQ(buffer.Lines().size(), 1000);
  EXPECT_GT(buffer.GetText().size(), 1024);

  buffer.Append(QStringLiteral("last"));
  const QString text = buffer.GetText();
  EXPECT_EQ(text.size(), 1024);
  EXPECT_TRUE(text.startsWith(QStringLiteral("......"))) << text.left(20).toStdString();
  EXPECT_TRUE(text.endsWith(QStringLiteral("\tlast\r\n")));

  // It grows again past MaxSize until the next cut, 1001 appends later.
  for (int i = 0; i < 1000; ++i)
    buffer.Append(hundred);
  EXPECT_GT(buffer.GetText().size(), 1024);
  buffer.Append(QStringLiteral("again"));
  EXPECT_EQ(buffer.GetText().size(), 1024);
}

TEST(LoggingTest, TinyMaxSizeLeavesOnlyTheMarker) {
  // When MaxSize is no larger than the marker, the cut keeps no text, only the dots and one line
  // break.
  TMemoryLogAppender buffer(6);
  for (int i = 0; i < 1001; ++i)
    buffer.Append(QStringLiteral("x"));
  EXPECT_EQ(buffer.GetText(), QStringLiteral("......\r\n"));
}

TEST(LoggingTest, UnboundedMemoryBufferKeepsEverything) {
  TMemoryLogAppender buffer;
  for (int i = 0; i < 2500; ++i)
    buffer.Append(QString::number(i));
  const QStringList lines = buffer.Lines();
  ASSERT_EQ(lines.size(), 2500);
  // Without a size the buffer is never cut; each stored line is a time stamp, a tab and the text,
  // so the first ends in a tab and 0.
  EXPECT_TRUE(lines.first().endsWith(QStringLiteral("\t0")));
  buffer.Clear();
  EXPECT_TRUE(buffer.GetText().isEmpty());
}

// The cut as it is defined on the whole text: join the lines, keep the marker
// and the last MaxSize - 6 characters, split into lines again.
QString CutByDefinition(const QString &joined, qsizetype maxSize) {
  // Lines are split on CR, LF or CRLF, and a trailing part without a break becomes a last line.
  // Example: MaxSize 10 and joined "ab\r\ncd\r\n" keep the last 4 characters "cd\r\n", giving
  // "......cd\r\n"; with MaxSize 7 only "\n" is kept and the result is "......\r\n".
  const QString tail = QStringLiteral("......") + joined.right(maxSize - 6);
  QStringList lines;
  qsizetype start = 0;
  for (qsizetype i = 0; i < tail.size(); ++i) {
    if (tail[i] != QLatin1Char('\r') && tail[i] != QLatin1Char('\n'))
      continue;
    lines.append(tail.mid(start, i - start));
    // A CRLF counts as one break, so it does not leave an empty line between its two characters.
    if (tail[i] == QLatin1Char('\r') && i + 1 < tail.size() && tail[i + 1] == QLatin1Char('\n'))
      ++i;
    start = i + 1;
  }
  if (start < tail.size())
    lines.append(tail.mid(start));
  return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

TEST(LoggingTest, CutMatchesItsDefinitionWhereverItFalls) {
  // Lines of 124 characters (time stamp, tab, 100 characters) take 126 in the
  // joined text; MaxSize 1014 + where puts the cut `where` characters into
  // the end of a line plus its line break.
  for (const qsizetype where : {0, 1, 2, 3, 50, 125}) {
    // The kept part is maxSize - 6 = 8 * 126 + where characters. With where 0 it starts exactly at
    // a line start, with 1 it starts at a lone LF, with 2 at a whole CRLF, with 3 at one character
    // of text, and with 125 it keeps all but the first character of a ninth line.
    const qsizetype maxSize = 6 + 8 * 126 + where;
    TMemoryLogAppender buffer(maxSize);
    for (int i = 0; i < 1000; ++i)
      buffer.Append(QString(100, QChar(u'a' + i % 26)));
    const QString before = buffer.GetText();
    buffer.Append(QString(100, QLatin1Char('#')));
    // The new line's time stamp is not known in advance, so it is read back from the buffer's last
    // line before building the expected text.
    const QString joined = before + buffer.Lines().last() + QStringLiteral("\r\n");
    EXPECT_EQ(buffer.GetText(), CutByDefinition(joined, maxSize)) << "cut at " << where;
  }
}

TEST(LoggingTest, DebugBufferReceivesGlobalMessages) {
  TLog::AttachDebugBuffer();
  // A second attached copy would store every line twice, which the count of "traced step" lines
  // below would catch.
  TLog::AttachDebugBuffer(); // attached once however often asked
  TLog::Global().Debug(QStringLiteral("traced step"));
  const QStringList lines = TLog::DebugBuffer().Lines();
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_TRUE(lines.last().endsWith(QStringLiteral("\t[debug]\ttraced step")));
  EXPECT_EQ(lines.filter(QStringLiteral("traced step")).size(), 1);
  // The debug buffer is cut back to 524288 characters.
  EXPECT_EQ(TLog::DebugBuffer().MaxSize(), 524288);
}

} // namespace
} // namespace quorvane
