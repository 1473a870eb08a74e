#pragma once

#include "db/MsSqlDBClassInit.h"
#include "support/ConversionServers.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace quorvane::test {

// A test over the two ends of a conversion, once per destination provider
// (the parameter): the servers start in SetUp on a MongoDB database, and a
// subclass prepares its tables in PrepareTables.
class ConversionTest : public testing::TestWithParam<const char *> {
protected:
  explicit ConversionTest(const char *mongoDatabase) : mongoDatabase_(mongoDatabase) {}
  static void SetUpTestSuite() { RegisterDBClasses(); }

  void SetUp() override {
    servers_.Start(QString::fromLatin1(GetParam()), dir_, QString::fromLatin1(mongoDatabase_));
    if (IsSkipped() || HasFatalFailure())
      return;
    PrepareTables();
  }
  virtual void PrepareTables() {}

  QString Table(const QString &name) const { return servers_.Table(name); }
  void Exec(const QString &sql) { servers_.Exec(sql); }

  TempDir dir_;
  ConversionServers servers_;

private:
  const char *mongoDatabase_;
};

} // namespace quorvane::test
