/*
 * Registers, for each destination dialect, a creator for its data-access provider and the classes
 * of its logon settings, dialect helper, catalogue, date parser, table creator and writer, so that
 * each can later be made from its name. RegisterDBClasses runs the three dialect functions in
 * turn, and code that creates these classes by name finds them only after the matching
 * registration has run.
 */
#include "db/MsSqlDBClassInit.h"

#include "app/RttiUtil.h"
#include "db/DBDictionary.h"
#include "db/DBHelper.h"
#include "db/DBWriter.h"
#include "db/DateFormatParsers.h"
#include "db/MsSqlDBLogonOption.h"
#include "db/OtherDBLogonOptions.h"
#include "db/TableCreator.h"
#include "db/UniProvider.h"

namespace quorvane {

namespace {

// The provider's registered name has no unit prefix of its own.
template <class Provider> void RegisterProvider(const char *family) {
  // The creator hands back the provider as an owned TObject pointer, so the registry can build it
  // without knowing its type; the registered name is ProviderClassName of the family word, for
  // example "SQLServer".
  TRttiUtil::RegisterCreator(ProviderClassName(QLatin1String(family)),
                             [] { return std::unique_ptr<TObject>(std::make_unique<Provider>()); });
}

} // namespace

void RegisterMsSqlDBClasses() {
  RegisterProvider<TSQLServerUniProvider>("SQLServer");
  TRttiUtil::RegisterClass<TMsSqlDBLogonOption>();
  TRttiUtil::RegisterClass<TMsSqlDBHelper>();
  TRttiUtil::RegisterClass<TMsSqlDBDictionary>();
  TRttiUtil::RegisterClass<TMsSqlDateFormatParser>();
  TRttiUtil::RegisterClass<TMsSqlTableCreator>();
  TRttiUtil::RegisterClass<TMsSqlWriter>();
}

void RegisterPostgresDBClasses() {
  RegisterProvider<TPostgreSQLUniProvider>("PostgreSQL");
  TRttiUtil::RegisterClass<TPostgresDBLogonOption>();
  TRttiUtil::RegisterClass<TPostgresDBHelper>();
  TRttiUtil::RegisterClass<TPostgresDBDictionary>();
  TRttiUtil::RegisterClass<TPostgresDateFormatParser>();
  TRttiUtil::RegisterClass<TPostgresTableCreator>();
  TRttiUtil::RegisterClass<TPostgresWriter>();
}

void RegisterSqliteDBClasses() {
  RegisterProvider<TSQLiteUniProvider>("SQLite");
  TRttiUtil::RegisterClass<TSqliteDBLogonOption>();
  TRttiUtil::RegisterClass<TSqliteDBHelper>();
  TRttiUtil::RegisterClass<TSqliteDBDictionary>();
  TRttiUtil::RegisterClass<TSqliteDateFormatParser>();
  TRttiUtil::RegisterClass<TSqliteTableCreator>();
  TRttiUtil::RegisterClass<TSqliteWriter>();
}

void RegisterDBClasses() {
  RegisterMsSqlDBClasses();
  RegisterPostgresDBClasses();
  RegisterSqliteDBClasses();
}

} // namespace quorvane
