/*
 * Covers the name-based class registry. Database type texts are normalised to a dialect tag, and a
 * tag plus a role composes a qualified name such as U<tag><role>.T<tag><role>. TRttiUtil creates
 * objects from such names once a class or creator is registered and checks their type on the way
 * out. Failed lookups and failed casts are checked both as raised messages and, for lookups, as
 * lines written to the global log through a capturing appender.
 */
#include "app/DBTypeNames.h"
#include "app/Log.h"
#include "app/Logger.h"
#include "app/RttiUtil.h"
#include "support/CaughtMessage.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace quorvane {

// Stand-ins for a dialect's role classes, created by composed names.
class TProbeDictionary : public TObject {};
class TMsSqlProbeDictionary : public TProbeDictionary {};
class TMsSqlProbeHelper : public TObject {};
class TProbeForm : public TComponent {};
class TMsSqlProbeForm : public TProbeForm {};
class TOtherProbeForm : public TComponent {};

namespace {

// Keeps every line the logger hands it, level prefix included, so a test can compare the exact
// text.
class CapturingAppender : public TLogAppender {
public:
  void Append(const QString &text) override { received.append(text); }
  QStringList received;
};

using test::CaughtMessage;

TEST(ClassRegistryTest, NormalisesDatabaseTypeNames) {
  const struct {
    const char *text;
    const char *normalized;
  } cases[] = {
      {"SQL Server", "MsSql"},
      {"MsSql", "MsSql"},
      {"Microsoft sql SERVER 2019", "MsSql"},
      {"PostgreSQL", "Postgres"},
      {"MySQL", "Mysql"},
      {"SQLite3", "Sqlite"},
      {"dBase DBF", "DBF"},
      {"Oracle", "Oracle"},
      {"postgres over sql server", "Postgres"},
      {"", ""},
  };
  // Matching ignores case and extra words: "Microsoft sql SERVER 2019" still gives MsSql, and
  // "postgres over sql server", which names two databases, gives Postgres. Oracle passes through
  // as given and empty text stays empty.
  for (const auto &c : cases)
    EXPECT_EQ(NormalizeDBType(QString::fromUtf8(c.text)), QLatin1String(c.normalized)) << c.text;
}

// Each provider name must normalise back to its own tag, so the two mappings stay inverse for
// every listed dialect.
TEST(ClassRegistryTest, ProviderNamesNormaliseBack) {
  const struct {
    const char *type;
    const char *provider;
  } cases[] = {{"MsSql", "SQL Server"}, {"Mysql", "MySQL"}, {"Postgres", "PostgreSQL"},
               {"Sqlite", "SQLite"},    {"DBF", "DBF"},     {"Oracle", "Oracle"}};
  for (const auto &c : cases) {
    EXPECT_EQ(ProviderNameOf(QLatin1String(c.type)), QLatin1String(c.provider)) << c.type;
    EXPECT_EQ(NormalizeDBType(ProviderNameOf(QLatin1String(c.type))), QLatin1String(c.type)) << c.type;
  }
}

// The role is appended to the dialect tag; a bare class name gets its unit name by putting U in
// place of its leading T.
TEST(ClassRegistryTest, ComposesQualifiedNames) {
  EXPECT_EQ(DialectClassName(QStringLiteral("SQL Server"), QStringLiteral("DBDictionary")),
            QStringLiteral("UMsSqlDBDictionary.TMsSqlDBDictionary"));
  EXPECT_EQ(DialectClassName(QStringLiteral("MsSql"), QStringLiteral("Writer")),
            QStringLiteral("UMsSqlWriter.TMsSqlWriter"));
  EXPECT_EQ(QualifiedClassName(QStringLiteral("TMongoReader")), QStringLiteral("UMongoReader.TMongoReader"));
  EXPECT_EQ(TRttiUtil::QualifiedNameOf<TMsSqlProbeHelper>(), QStringLiteral("UMsSqlProbeHelper.TMsSqlProbeHelper"));
  EXPECT_EQ(ClassNameOf<TMsSqlProbeForm>(), QStringLiteral("TMsSqlProbeForm"));
}

// Registration must come before creation; the user-facing text "Microsoft SQL Server" is
// normalised to MsSql before the name is looked up.
TEST(ClassRegistryTest, CreatesRegisteredClassesByComposedName) {
  TRttiUtil::RegisterClass<TMsSqlProbeDictionary>();
  const std::unique_ptr<TProbeDictionary> dictionary = TRttiUtil::CreateObjectAs<TProbeDictionary>(
      DialectClassName(QStringLiteral("Microsoft SQL Server"), QStringLiteral("ProbeDictionary")));
  ASSERT_NE(dictionary, nullptr);
  EXPECT_EQ(ClassName(*dictionary), QStringLiteral("TMsSqlProbeDictionary"));
  // Lookup ignores case, as the names come from user-facing type texts.
  EXPECT_NE(TRttiUtil::CreateObject(QStringLiteral("umssqlprobedictionary.tmssqlprobedictionary")), nullptr);
}

// The appender is a local object, so it is removed from the global logger, which was given its
// address, before it goes out of scope.
TEST(ClassRegistryTest, UnknownClassIsLoggedAndRaised) {
  CapturingAppender errors;
  errors.SetErrorLevel();
  TLog::Global().AddAppender(&errors);
  const QString message = CaughtMessage([] { TRttiUtil::CreateObject(QStringLiteral("UOracleProbe.TOracleProbe")); });
  TLog::Global().RemoveAppender(&errors);

  EXPECT_EQ(message, QStringLiteral("Can not find class type: UOracleProbe.TOracleProbe"));
  EXPECT_EQ(errors.received, QStringList({"[error]\tCan not find class type: UOracleProbe.TOracleProbe"}));
  // A failed lookup leaves nothing registered under the name.
  EXPECT_FALSE(TRttiUtil::IsRegistered(QStringLiteral("UOracleProbe.TOracleProbe")));
}

TEST(ClassRegistryTest, WrongClassBehindANameRaisesTheCastError) {
  // A registry entry that produces a helper where a dictionary is expected.
  TRttiUtil::RegisterCreator(QStringLiteral("UMsSqlMixedUp.TMsSqlMixedUp"),
                             [] { return std::unique_ptr<TObject>(std::make_unique<TMsSqlProbeHelper>()); });
  // The cast message names the base type the registry produces (TObject), the requested type and
  // the dynamic type actually built.
  EXPECT_EQ(
      CaughtMessage([] { TRttiUtil::CreateObjectAs<TProbeDictionary>(QStringLiteral("UMsSqlMixedUp.TMsSqlMixedUp")); }),
      QStringLiteral("Cast Error: TObject to TProbeDictionary, Real type: TMsSqlProbeHelper"));
}

// Component creation casts in two steps, first to TComponent and then to the requested type, and
// the message names the step that failed: a helper fails the first, and a form of an unrelated
// component class fails the second.
TEST(ClassRegistryTest, WindowsAreCreatedAsComponents) {
  TRttiUtil::RegisterClass<TMsSqlProbeForm>();
  TRttiUtil::RegisterClass<TMsSqlProbeHelper>();
  EXPECT_NE(TRttiUtil::CreateComponentAs<TProbeForm>(QStringLiteral("UMsSqlProbeForm.TMsSqlProbeForm")), nullptr);
  EXPECT_EQ(CaughtMessage([] {
              TRttiUtil::CreateComponentAs<TMsSqlProbeForm>(QStringLiteral("UMsSqlProbeHelper.TMsSqlProbeHelper"));
            }),
            QStringLiteral("Cast Error: TObject to TComponent, Real type: TMsSqlProbeHelper"));
  TRttiUtil::RegisterCreator(QStringLiteral("UOtherForm.TOtherForm"),
                             [] { return std::unique_ptr<TObject>(std::make_unique<TMsSqlProbeForm>()); });
  EXPECT_EQ(
      CaughtMessage([] { TRttiUtil::CreateComponentAs<TOtherProbeForm>(QStringLiteral("UOtherForm.TOtherForm")); }),
      QStringLiteral("Cast Error: TComponent to TOtherProbeForm, Real type: TMsSqlProbeForm"));
}

} // namespace
} // namespace quorvane
