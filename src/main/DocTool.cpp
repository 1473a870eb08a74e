// Writes what the build installs beside the program from its description of
// the command line: "qv_doc man FILE" the manual page, "qv_doc bash FILE" the
// bash completion.

#include "main/Usage.h"

#include <QSaveFile>

#include <cstdio>
#include <cstring>

using namespace quorvane;

int main(int argc, char **argv) {
  if (argc != 3 || (std::strcmp(argv[1], "man") != 0 && std::strcmp(argv[1], "bash") != 0)) {
    std::fputs("usage: qv_doc man|bash FILE\n", stderr);
    return 2;
  }
  const QString text = std::strcmp(argv[1], "man") == 0 ? ManualPage() : BashCompletion();
  QSaveFile file(QString::fromLocal8Bit(argv[2]));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) < 0 || !file.commit()) {
    std::fprintf(stderr, "qv_doc: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
