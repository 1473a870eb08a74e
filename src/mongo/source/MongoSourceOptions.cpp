/*
 * Saves and restores MongoDB source settings in session ini sections and hands them to the reader.
 * The collection and query options each fill the reader in ConfigReader and keep ItemName and
 * ItemName2 in step with their item. The shared base adds sample-found columns before a sample
 * read and, in RefreshStruct, orders columns and takes their types from a discovery sample. The
 * set options keep a list of chosen collection names, read from the current key or from older
 * keys, and point a collection options object at one of them per item.
 */
#include "mongo/source/MongoSourceOptions.h"

#include "app/ConfigIni.h"
#include "engine/TableStruct.h"
#include "mongo/source/MongoColumnDiscovery.h"
#include "mongo/source/MongoConvertGlobalStore.h"
#include "mongo/source/MongoReader.h"
#include "platform/Exception.h"
#include "platform/MyIniFile.h"
#include "platform/StrConvert.h"

namespace quorvane {

namespace {

const QString kSourceCollection = QStringLiteral("SourceCollection");
const QString kIncludeMongoID = QStringLiteral("IncludeMongoID");
const QString kQuery = QStringLiteral("Query");
const QString kSelectedItems = QStringLiteral("SelectedItems");
// Stands for a line break in a saved query, since a session value is one line.
const QString kLineBreakMark = QStringLiteral("{<br>}");

} // namespace

void TMongoSourceOptions::CreateReader() {
  // Throws rather than leave the options without a reader when no factory is registered.
  TMongoConvertObjectFactory *factory = TMongoConvertGlobalStore::Get();
  if (!factory)
    throw EInvalidOperation(QStringLiteral("No MongoDB conversion factory for the reader"));
  SetReader(factory->CreateReader());
}

// The reference cast throws std::bad_cast when the reader is not a TMongoReader.
TMongoReader &TMongoSourceOptions::MongoReader() { return dynamic_cast<TMongoReader &>(Reader()); }

void TMongoSourceOptions::ConfigReaderForSample() {
  ConfigReader();
  // The sample reads the columns the session names (the reader skips empty
  // and repeated names); the run then reads the columns the sample found, in
  // the sample's order (ConfigReader).
  QStringList known = SelectedNames;
  // Discovered names follow the session's, without repeats: selected [a, b] and discovered [b, c]
  // give [a, b, c].
  for (const QString &name : Discovery.Names())
    if (!known.contains(name))
      known << name;
  MongoReader().KnownColumns = known;
}

void TMongoSourceOptions::SetValueRules(bool exact, const QString &drift) {
  // The base records the rules first; the reader, when there is one yet, gets the exact flag at
  // once.
  TSourceOptions::SetValueRules(exact, drift);
  if (HasReader())
    MongoReader().ExactValues = exact;
}

void TMongoSourceOptions::RefreshStruct() {
  // The types of a table made from the source come from up to the
  // configured number of documents (the windows' sample when they took one),
  // never from the first few alone.
  const int size = ConfigIni().ColumnSample;
  // The windows' discovery wins when it has documents for the same source; otherwise a cached
  // discovery of this source is kept, and only failing that is a new one of size documents run
  // (none when size is not positive).
  if (Discovery.Documents > 0 && Discovery.Source == DiscoverySource())
    typeDiscovery_ = Discovery;
  else if (typeDiscovery_.Documents == 0 || typeDiscovery_.Source != DiscoverySource())
    typeDiscovery_ = size > 0 ? DiscoverColumns(MongoReader().Connection(), DiscoverySource(), IsQuerySource(),
                                                IncludesMongoID(), size)
                              : TColumnDiscovery();
  // The columns in the order the fields first appear in the documents, the
  // same in every run; fields the sample did not meet follow.
  QStringList ordered;
  // Discovered names not among OriginNames are dropped: discovery [b, a] with OriginNames [a, b,
  // c] gives [b, a, c].
  for (const QString &name : typeDiscovery_.Names())
    if (OriginNames.contains(name))
      ordered << name;
  for (const QString &name : OriginNames)
    if (!ordered.contains(name))
      ordered << name;
  SelectColumns(ordered);
  TTableStruct &fields = TableStruct();
  fields.SetFieldNames(SelectedNames);
  // The sample's records hold the columns in the reader's order.
  fields.SourceColumns.clear();
  for (const QString &name : SelectedNames)
    fields.SourceColumns.insert(name, static_cast<int>(OriginNames.indexOf(name)));
  // A positive configured size reads types from TypeSample; otherwise from Samples.
  fields.ReadSourceSampleForFieldTypes(size > 0 ? TypeSample(size) : Samples);
}

void TMongoCollectionSourceOptions::SaveToFile(const QString &fileName, const QString &section) {
  TSourceOptions::SaveToFile(fileName, section);
  TMyIniFile ini(fileName);
  // In a set the collection is the member of the moment, not a setting.
  if (SetType == QLatin1String("SetType1To1"))
    ini.WriteString(section, kSourceCollection, SourceCollection);
  ini.WriteBool(section, kIncludeMongoID, IncludeMongoID);
}

void TMongoCollectionSourceOptions::LoadFromFile(const QString &fileName, const QString &section) {
  TSourceOptions::LoadFromFile(fileName, section);
  TMyIniFile ini(fileName);
  SetSourceCollection(ini.ReadString(section, kSourceCollection));
  // A missing key leaves the _id column out.
  IncludeMongoID = ini.ReadBool(section, kIncludeMongoID, false);
}

bool TMongoCollectionSourceOptions::Equals(const TDataConvertModel &other) const {
  const auto *o = dynamic_cast<const TMongoCollectionSourceOptions *>(&other);
  // Another options type fails the cast and compares unequal.
  return o && SourceCollection == o->SourceCollection && IncludeMongoID == o->IncludeMongoID &&
         TSourceOptions::Equals(other);
}

void TMongoCollectionSourceOptions::ConfigReader() {
  TMongoReader &reader = MongoReader();
  reader.SourceKind = QStringLiteral("Table");
  reader.Collection = SourceCollection;
  // A whole collection is read as the query "<collection>.find()".
  reader.QueryString = SourceCollection + QStringLiteral(".find()");
  reader.IncludeMongoID = IncludeMongoID;
  reader.KnownColumns = OriginNames;
  reader.ExactValues = ExactTypes;
  reader.ZonedDates = ZonedDates;
  ItemName = ItemName2 = SourceCollection;
}

void TMongoCollectionSourceOptions::SetSourceItem(const QString &name) {
  SetSourceCollection(name);
  // Without a reader yet (a session just loaded) the run configures it.
  if (HasReader())
    ConfigReader();
}

void TMongoCollectionSourceOptions::SetSourceCollection(const QString &name) {
  SourceCollection = name;
  ItemName = ItemName2 = name;
}

void TMongoQuerySourceOptions::SaveToFile(const QString &fileName, const QString &section) {
  // CR LF is replaced first so it becomes one marker, not two: "a\r\nb\nc" becomes
  // "a{<br>}b{<br>}c".
  TSourceOptions::SaveToFile(fileName, section);
  // A session value is one line: every line break is marked, a lone LF or
  // CR as well as CR LF.
  QString oneLine = Query;
  oneLine.replace(QLatin1String("\r\n"), kLineBreakMark);
  oneLine.replace(QLatin1Char('\n'), kLineBreakMark);
  oneLine.replace(QLatin1Char('\r'), kLineBreakMark);
  TMyIniFile ini(fileName);
  ini.WriteString(section, kQuery, oneLine);
}

void TMongoQuerySourceOptions::LoadFromFile(const QString &fileName, const QString &section) {
  TSourceOptions::LoadFromFile(fileName, section);
  TMyIniFile ini(fileName);
  // Every marker comes back as CR LF, whatever break it stood for.
  SetQuery(ini.ReadString(section, kQuery).replace(kLineBreakMark, QLatin1String("\r\n")));
}

bool TMongoQuerySourceOptions::Equals(const TDataConvertModel &other) const {
  const auto *o = dynamic_cast<const TMongoQuerySourceOptions *>(&other);
  // Line ends count for nothing: a query saved with LF comes back with CR LF.
  const auto normal = [](QString text) {
    // CR LF and lone CR both become LF and outer space is trimmed, so "x\r\n" equals "x".
    return text.replace(QLatin1String("\r\n"), QLatin1String("\n"))
        .replace(QLatin1Char('\r'), QLatin1Char('\n'))
        .trimmed();
  };
  return o && normal(Query) == normal(o->Query) && TSourceOptions::Equals(other);
}

void TMongoQuerySourceOptions::ConfigReader() {
  TMongoReader &reader = MongoReader();
  reader.SourceKind = QStringLiteral("Query");
  reader.QueryString = Query;
  reader.KnownColumns = OriginNames;
  reader.ExactValues = ExactTypes;
  reader.ZonedDates = ZonedDates;
  ItemName = ItemName2 = QueryCollectionName(Query);
}

QString TMongoQuerySourceOptions::SourceDescription() const {
  // Queries under 85 characters are shown whole; a 100-character query shows its first 80 and "
  // ...".
  return Query.size() < 85 ? Query : Query.left(80) + QStringLiteral(" ...");
}

QString TMongoQuerySourceOptions::SourceItemName() const { return ItemName; }

void TMongoQuerySourceOptions::SetSourceItem(const QString &) {
  // A query source is always set through SetQuery.
  throw EInvalidOperation(QStringLiteral("A query source has no source item to set"));
}

void TMongoQuerySourceOptions::SetQuery(const QString &text) {
  Query = text;
  ItemName = ItemName2 = QueryCollectionName(text);
}

QString TMongoQuerySourceOptions::QueryCollectionName(const QString &query) {
  // Only the first ".find" counts: "db.orders.find({})" gives "orders", and text without ".find"
  // gives "data".
  const qsizetype find = query.indexOf(QLatin1String(".find"));
  QString name = find < 0 ? QString() : query.left(find).trimmed();
  if (name.startsWith(QLatin1String("db.")))
    name.remove(0, 3);
  return name.isEmpty() ? QStringLiteral("data") : name;
}

void TSourceItemsOptions::SaveToFile(const QString &fileName, const QString &section) {
  TMyIniFile ini(fileName);
  ini.WriteString(section, kSelectedItems, CommaText(SelectedItems));
}

void TSourceItemsOptions::LoadFromFile(const QString &fileName, const QString &section) {
  TMyIniFile ini(fileName);
  // Raw: a single quoted name must keep its quotes to stay one name.
  const auto commaList = [&](const QString &key) { return FromCommaText(ini.ReadRawString(section, key)); };
  SelectedItems = commaList(kSelectedItems);
  // The older keys are tried in order only while no name has been read.
  for (const char *older : {"Tables", "Collections"}) {
    if (!SelectedItems.isEmpty())
      return;
    SelectedItems = commaList(QString::fromLatin1(older));
  }
  if (!SelectedItems.isEmpty())
    return;
  // The oldest form: flag;name pieces joined by "|", once written with "#".
  QString maps = ini.ReadString(section, QStringLiteral("TableMaps"));
  // Without any ';' the pieces use '#': "1#a|0#b" becomes "1;a|0;b", which selects only a.
  if (!maps.contains(QLatin1Char(';')))
    maps.replace(QLatin1Char('#'), QLatin1Char(';'));
  maps = maps.trimmed();
  if (maps.isEmpty())
    return;
  for (const QString &piece : maps.split(QLatin1Char('|'))) {
    const qsizetype at = piece.indexOf(QLatin1Char(';'));
    // A piece without a separator, an empty piece from "||" included, stops the load with an
    // exception.
    if (at < 0)
      throw EConvertError(QStringLiteral("TableMaps: \"%1\" is not a flag and a name").arg(piece));
    // The flag is the text before the first ';'; the name is all the text after it.
    if (StrToBool(piece.left(at)))
      SelectedItems << piece.mid(at + 1);
  }
}

bool TSourceItemsOptions::Equals(const TDataConvertModel &other) const {
  const auto *o = dynamic_cast<const TSourceItemsOptions *>(&other);
  // List equality, so the same names in another order differ.
  return o && SelectedItems == o->SelectedItems;
}

bool TMongoCollectionsChoiceOptions::Equals(const TDataConvertModel &other) const {
  const auto *o = dynamic_cast<const TMongoCollectionsChoiceOptions *>(&other);
  return o && ItemsOptions.Equals(o->ItemsOptions);
}

void TMongoCollectionsChoiceOptions::ConfigItem(TSourceOptions &options, int index) const {
  const QStringList items = Items();
  // Out-of-range indexes throw, naming the index and how many collections were chosen.
  if (index < 0 || index >= items.size())
    throw EInvalidOperation(QStringLiteral("No collection at index %1 of the %2 chosen").arg(index).arg(items.size()));
  auto *collection = dynamic_cast<TMongoCollectionSourceOptions *>(&options);
  if (!collection)
    throw EInvalidOperation(QStringLiteral("The chosen collections need collection source options"));
  // Only the collection changes; the reader is configured later by the run.
  collection->SetSourceCollection(items[index]);
}

QString TMongoCollectionsChoiceOptions::ContainerName() const {
  TMongoConvertObjectFactory *factory = TMongoConvertGlobalStore::Get();
  // Empty when no factory is registered.
  return factory ? factory->CurrentDatabase() : QString();
}

void TMongoCollectionItemMapSourceColumnOptions::SaveToFile(const QString &fileName, const QString &section) {
  TMyIniFile ini(fileName);
  ini.WriteString(section, QStringLiteral("Collections"), CommaText(SourceNames()));
}

void TMongoCollectionItemMapSourceColumnOptions::LoadFromFile(const QString &fileName, const QString &section) {
  TMyIniFile ini(fileName);
  // Raw read keeps quotes, so a quoted name with commas stays one name.
  ResetItems(FromCommaText(ini.ReadRawString(section, QStringLiteral("Collections"))));
}

} // namespace quorvane
