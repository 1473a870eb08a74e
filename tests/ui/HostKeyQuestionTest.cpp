#include "ui/logon/HostKeyQuestion.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

// Answers the next message box with the given button and records its text.
void AnswerNextMessageBox(QMessageBox::StandardButton answer, QString *text) {
  QTimer::singleShot(0, [answer, text] {
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    *text = box->text();
    box->button(answer)->click();
  });
}

TEST(HostKeyQuestion, AsksWithTheServersFingerprint) {
  const TSshHostKey key{QStringLiteral("gate"), QStringLiteral("SHA256:abc"), 256, false};
  QString text;
  AnswerNextMessageBox(QMessageBox::Ok, &text);
  EXPECT_TRUE(AskAboutHostKey(key));
  EXPECT_EQ(text, QStringLiteral("The authenticity of server can not be verified.\r\nFingerprint for the key received "
                                 "from server: SHA256:abc.\r\nKey length: 256 bits.\r\nAre you sure you want to "
                                 "continue connecting?"));
  AnswerNextMessageBox(QMessageBox::Cancel, &text);
  EXPECT_FALSE(AskAboutHostKey(TSshHostKey{QStringLiteral("gate"), QStringLiteral("SHA256:abc"), 256, true}));
  EXPECT_TRUE(text.startsWith(QStringLiteral("WARNING: the server's key is not the one stored")));
}

// Logons run on worker threads; the question still comes up on the GUI thread.
TEST(HostKeyQuestion, IsPutOnTheGuiThreadWhenAWorkerAsks) {
  const TSshHostKey key{QStringLiteral("gate"), QStringLiteral("SHA256:abc"), 256, false};
  QString text;
  std::atomic<int> answer = -1;
  QThread *worker = QThread::create([&] { answer = AskAboutHostKey(key) ? 1 : 0; });
  // The box comes when the worker's request arrives: look for it until then.
  QTimer answering;
  QObject::connect(&answering, &QTimer::timeout, [&] {
    if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
      text = box->text();
      box->button(QMessageBox::Ok)->click();
    }
  });
  answering.start(10);
  worker->start();
  EXPECT_TRUE(QTest::qWaitFor([&] { return answer != -1; }, 10000));
  worker->wait();
  delete worker;
  EXPECT_EQ(answer, 1);
  EXPECT_TRUE(text.contains(QStringLiteral("SHA256:abc")));
}

} // namespace
} // namespace quorvane
