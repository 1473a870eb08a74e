/*
 * Describes this program's four MongoDB-to-table conversion kinds to the generic session factory.
 * The constructor calls Fill, and the three overrides fill its stores: Extensions maps a file
 * suffix to a kind name, FileSettings gives each kind a settings name, a file-dialog filter, an
 * extension and a section, and the role tables map a source or destination type name to the name
 * of a registered options class. The two column-option factories ignore the type they are given
 * and always return the MongoDB collection and table variants.
 */
#include "main/BrimletSessionObjectFactory.h"

#include "app/RttiUtil.h"
#include "db/TableDestOptions.h"
#include "db/TableSetOptions.h"
#include "mongo/source/MongoSourceOptions.h"

namespace quorvane {

namespace {

// The role store keeps a class's name without its leading "T"; the class is
// registered under "U<name>.T<name>".
template <class T> QString RoleName() {
  // Registration happens as a side effect of asking for the name, so every class a role table
  // names is registered by the time the table is filled.
  TRttiUtil::RegisterClass<T>();
  // mid(1) drops the first character, e.g. "TTableDestOptions" becomes "TableDestOptions".
  return ClassNameOf<T>().mid(1);
}

} // namespace

// Fill runs in this class's constructor body, where virtual calls already reach the overrides
// below.
TBrimletSessionObjectFactory::TBrimletSessionObjectFactory() { Fill(); }

void TBrimletSessionObjectFactory::FillExtensions() {
  // Each suffix names one kind; these kind names are the keys FileSettings uses below, so the
  // spellings must match exactly.
  Extensions = {{QStringLiteral(".uld"), QStringLiteral("MongoCollectionToTable")},
                {QStringLiteral(".ulq"), QStringLiteral("MongoQueryToTable")},
                {QStringLiteral(".uls"), QStringLiteral("MongoCollectionSetToTable")},
                {QStringLiteral(".ula"), QStringLiteral("MongoCollectionSetToTableSet")}};
}

void TBrimletSessionObjectFactory::FillFileSettings() {
  // All four kinds share the "Convert" section.
  const QString section = QStringLiteral("Convert");
  // The values are, in order, a settings name, a filter in "label|pattern" form, the extension
  // without its dot and the section.
  FileSettings.insert(QStringLiteral("MongoCollectionToTable"),
                      {QStringLiteral("CollectionToTableSessions"),
                       QStringLiteral("Collection To Table Session(*.uld)|*.uld"), QStringLiteral("uld"), section});
  FileSettings.insert(QStringLiteral("MongoQueryToTable"),
                      {QStringLiteral("QueryToTableSessions"), QStringLiteral("Query To Table Session(*.ulq)|*.ulq"),
                       QStringLiteral("ulq"), section});
  FileSettings.insert(QStringLiteral("MongoCollectionSetToTable"),
                      {QStringLiteral("SimilarCollectionsToTableSessions"),
                       QStringLiteral("Similar Collections To 1 Table Convert Session(*.uls)|*.uls"),
                       QStringLiteral("uls"), section});
  FileSettings.insert(QStringLiteral("MongoCollectionSetToTableSet"),
                      {QStringLiteral("CollectionsToTablesSessions"),
                       QStringLiteral("Collections To Tables Session(*.ula)|*.ula"), QStringLiteral("ula"), section});
}

void TBrimletSessionObjectFactory::FillRoleClasses() {
  // A single source is either a collection or a query.
  SourceRoles[QStringLiteral("SourceOptions")] = {
      {QStringLiteral("MongoCollection"), RoleName<TMongoCollectionSourceOptions>()},
      {QStringLiteral("MongoQuery"), RoleName<TMongoQuerySourceOptions>()}};
  // The set-choice role knows only collections.
  SourceRoles[QStringLiteral("SourceSetChoiceOptions")] = {
      {QStringLiteral("MongoCollection"), RoleName<TMongoCollectionsChoiceOptions>()}};
  // Every destination role knows only the "Table" type.
  DestRoles[QStringLiteral("DestOptions")] = {{QStringLiteral("Table"), RoleName<TTableDestOptions>()}};
  DestRoles[QStringLiteral("DestSetContainOptions")] = {{QStringLiteral("Table"), RoleName<TSchemaContainOptions>()}};
}

std::unique_ptr<TItemMapSourceColumnOptions>
TBrimletSessionObjectFactory::NewItemMapSourceColumnOptions(const QString &) {
  // The source type is ignored: every column map of this program reads collection fields.
  return std::make_unique<TMongoCollectionItemMapSourceColumnOptions>();
}

std::unique_ptr<TItemMapDestColumnOptions> TBrimletSessionObjectFactory::NewItemMapDestColumnOptions(const QString &) {
  // Likewise the destination type is ignored and every column map writes a table column.
  return std::make_unique<TTableItemMapDestColumnOptions>();
}

} // namespace quorvane
