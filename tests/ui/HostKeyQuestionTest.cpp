#include "ui/HostKeyQuestion.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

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

} // namespace
} // namespace quorvane
