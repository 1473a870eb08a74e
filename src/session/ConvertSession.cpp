/*
 * Implements the option models of a conversion session and the session that owns them. Each model
 * writes and reads its own keys in one INI section; the set options delegate to the choice,
 * container and options objects they hold, and the item maps decide which source and destination
 * item is current. TConvertSession keeps six models in a fixed order, saves them through a ".part"
 * file after copying the old file to ".bak", loads them and then runs each AfterLoad, and
 * configures one item at a time with ConfigOne. IsChanged compares the text it would save now with
 * savedText_.
 */
#include "session/ConvertSession.h"

#include "app/Log.h"
#include "app/Logger.h"
#include "platform/Exception.h"
#include "platform/IniFile.h"
#include "platform/MyIniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>

namespace quorvane {

namespace {

// Index i here pairs with index i of the values arrays in SaveToFile and LoadFromFile, so the two
// orders must match.
const QString kKeys[] = {QStringLiteral("ConvertType"), QStringLiteral("SourceType"), QStringLiteral("DestType"),
                         QStringLiteral("SourceStoreType")};

} // namespace

void TConvertTypeOptions::SaveToFile(const QString &fileName, const QString &section) {
  TMyIniFile ini(fileName);
  const QString *values[] = {&ConvertType, &SourceType, &DestType, &SourceStoreType};
  for (int i = 0; i < 4; ++i)
    ini.WriteString(section, kKeys[i], *values[i]);
}

void TConvertTypeOptions::LoadFromFile(const QString &fileName, const QString &section) {
  TMyIniFile ini(fileName);
  QString *values[] = {&ConvertType, &SourceType, &DestType, &SourceStoreType};
  for (int i = 0; i < 4; ++i)
    *values[i] = ini.ReadString(section, kKeys[i]);
}

// A model of another class is never equal: the dynamic_cast gives null and the result is false.
bool TConvertTypeOptions::Equals(const TDataConvertModel &other) const {
  const auto *o = dynamic_cast<const TConvertTypeOptions *>(&other);
  return o && ConvertType == o->ConvertType && SourceType == o->SourceType && DestType == o->DestType &&
         SourceStoreType == o->SourceStoreType;
}

void TConvertTypeOptions::Describe(QString &text) const {
  text = QStringLiteral("ConvertType: %1, SourceType: %2, DestType: %3, SourceStoreType: %4")
             .arg(ConvertType, SourceType, DestType, SourceStoreType);
}

std::unique_ptr<TConvertTypeOptions> TConvertTypeOptions::CreateByConvertType(const QString &convertType) {
  auto type = std::make_unique<TConvertTypeOptions>();
  type->ConvertType = convertType;
  // Splits at the first "To": "CsvToTable" gives SourceType "Csv" and DestType "Table". Without
  // "To" both stay empty, and SourceStoreType is never set here.
  const qsizetype to = convertType.indexOf(QLatin1String("To"));
  if (to >= 0) {
    type->SourceType = convertType.left(to);
    type->DestType = convertType.mid(to + 2);
  }
  return type;
}

std::unique_ptr<TConvertTypeOptions> TConvertTypeOptions::CreateFromSessionFile(const QString &fileName) {
  if (!QFile::exists(fileName))
    return nullptr;
  // The sections as the INI reader sees them (the same reader loads the
  // keys), whatever the file's encoding and line ends.
  TMyIniFile ini(fileName);
  QString section;
  // The first section found in this order wins, so a file holding both Load and Convert is read
  // from Load.
  for (const char *name : {"Load", "Unload", "Import", "Export", "Convert"})
    if (ini.SectionExists(QString::fromLatin1(name))) {
      section = QString::fromLatin1(name);
      break;
    }
  if (section.isEmpty())
    return nullptr;
  auto type = std::make_unique<TConvertTypeOptions>();
  type->LoadFromFile(fileName, section);
  // A section without both types is not taken as a session file, same as a missing file or
  // section.
  if (type->SourceType.isEmpty() || type->DestType.isEmpty())
    return nullptr;
  return type;
}

QString TConvertTypeOptions::ItemsWord(const QString &sourceType) {
  if (sourceType == QLatin1String("TableSet"))
    return QStringLiteral("tables");
  if (sourceType == QLatin1String("MongoCollectionSet"))
    return QStringLiteral("collections");
  // Any source type other than the two listed counts its items as files.
  return QStringLiteral("files");
}

bool T1ItemSourceSetOptions::Equals(const TDataConvertModel &other) const {
  const auto *o = dynamic_cast<const T1ItemSourceSetOptions *>(&other);
  return o && options_->Equals(o->SourceOptions());
}

TNItemSourceSetOptions::TNItemSourceSetOptions(std::unique_ptr<TSourceOptions> options,
                                               std::unique_ptr<TSourceSetChoiceOptions> choice, const QString &setType)
    : TSourceSetOptions(std::move(options)), SetType(setType), choice_(std::move(choice)) {
  // The options learn their set type here, before anything is loaded into them.
  options_->SetType = setType;
}

void TNItemSourceSetOptions::SaveToFile(const QString &fileName, const QString &section) {
  choice_->SaveToFile(fileName, section);
  options_->SaveToFile(fileName, section);
}

void TNItemSourceSetOptions::LoadFromFile(const QString &fileName, const QString &section) {
  choice_->LoadFromFile(fileName, section);
  // A collections-to-tables file holds column keys only when it maps them.
  if (!IsNToN() || TMyIniFile(fileName).ValueExists(section, QStringLiteral("MapColumns")))
    options_->LoadFromFile(fileName, section);
  // Points the options at the first chosen item so AfterLoad reads that item's columns.
  if (choice_->Count() > 0)
    options_->SetSourceItem(choice_->FirstItemName());
}

bool TNItemSourceSetOptions::Equals(const TDataConvertModel &other) const {
  const auto *o = dynamic_cast<const TNItemSourceSetOptions *>(&other);
  // The collection the options point at is the set's business, not a saved
  // value: only their column keys count.
  return o && SetType == o->SetType && choice_->Equals(o->Choice()) &&
         options_->TSourceOptions::Equals(o->SourceOptions());
}

void TNItemSourceSetOptions::AfterLoad() {
  if (choice_->Count() > 0)
    options_->ReadColumnsAndSample();
}

void TNItemSourceSetOptions::SelectItem(int index) {
  // The options are moved to the item first; the column lists are cleared and reread for that item
  // afterwards.
  choice_->ConfigItem(*options_, index);
  // Each table of a collections-to-tables run takes its own columns.
  if (IsNToN() && !options_->MapColumns) {
    options_->SelectedIndexes.clear();
    options_->SelectedNames.clear();
  }
  options_->ReadColumnsAndSample();
}

void TNItemSourceSetOptions::SelectItemByName(const QString &name) {
  const int index = choice_->IndexOf(name);
  if (index < 0)
    throw Exception(QStringLiteral("\"%1\" is not one of the chosen items").arg(name));
  SelectItem(index);
}

QString TNItemSourceSetOptions::Description() const {
  const QString container = choice_->ContainerName();
  const QString items = choice_->Items().join(QStringLiteral(", "));
  // Container "db1" with items "a" and "b" gives "db1: a, b"; without a container just "a, b".
  return container.isEmpty() ? items : container + QStringLiteral(": ") + items;
}

bool TNItemDestSetOptions::Equals(const TDataConvertModel &other) const {
  const auto *o = dynamic_cast<const TNItemDestSetOptions *>(&other);
  return o && container_->Equals(o->Container());
}

void TNTo1ItemMapOptions::SelectItem(int index) {
  source_->SelectItem(index);
  TDestOptions &dest = dest_->DestOptions();
  dest.NTo1Member = true;
  // With three items, index 0 sets NTo1First, index 2 sets NTo1Last and index 1 neither, so the
  // destination knows when the run starts and ends.
  dest.NTo1First = index == 0;
  dest.NTo1Last = index + 1 == ItemCount();
}

TNToNItemMapOptions::TNToNItemMapOptions(std::unique_ptr<TItemMapSourceColumnOptions> sourceColumn,
                                         std::unique_ptr<TItemMapDestColumnOptions> destColumn)
    : sourceColumn_(std::move(sourceColumn)), destColumn_(std::move(destColumn)) {
  // Both column models keep a pointer to Items and so see every later change to it.
  sourceColumn_->SetItems(&Items);
  destColumn_->SetItems(&Items);
}

void TNToNItemMapOptions::SaveToFile(const QString &fileName, const QString &section) {
  sourceColumn_->SaveToFile(fileName, section);
  destColumn_->SaveToFile(fileName, section);
}

void TNToNItemMapOptions::LoadFromFile(const QString &fileName, const QString &section) {
  sourceColumn_->LoadFromFile(fileName, section);
  destColumn_->LoadFromFile(fileName, section);
}

bool TNToNItemMapOptions::Equals(const TDataConvertModel &other) const {
  const auto *o = dynamic_cast<const TNToNItemMapOptions *>(&other);
  return o && Items == o->Items && sourceColumn_->Equals(o->SourceColumn()) && destColumn_->Equals(o->DestColumn());
}

int TNToNItemMapOptions::ItemCount() const {
  // Only checked items count; SelectItem's index is in these terms.
  return static_cast<int>(std::count_if(Items.begin(), Items.end(), [](const TItemMapItem &i) { return i.Checked; }));
}

void TNToNItemMapOptions::SelectItem(int index) {
  int k = -1;
  // Maps the index among checked items to a position in Items: with Checked false, true, true,
  // index 1 gives k = 2. An index past the checked items leaves k at -1 and raises.
  for (int at = 0, seen = 0; at < static_cast<int>(Items.size()); ++at)
    if (Items[static_cast<size_t>(at)].Checked && seen++ == index) {
      k = at;
      break;
    }
  if (k < 0)
    throw Exception(QStringLiteral("TNToNItemMapOptions.GetOriginIndex(%1)").arg(index));
  auto *source = dynamic_cast<TNItemSourceSetOptions *>(source_);
  auto *dest = dynamic_cast<TNItemDestSetOptions *>(dest_);
  if (!source || !dest)
    throw EInvalidOperation(QStringLiteral("A collections-to-tables map needs set sources and destinations"));
  const QString s = Items[static_cast<size_t>(k)].SourceName;
  // The destination name is read at the same position k, so source and destination names stay
  // paired by row.
  QString d = destColumn_->DestNameAt(k).trimmed();
  source->SelectItemByName(s);
  // An empty destination is one still to be made, as "To Be Created" is.
  if (d.isEmpty() || d.compare(QLatin1String(ToBeCreated), Qt::CaseInsensitive) == 0)
    d = TDestSetContainOptions::CleanItemName(source->DefaultDestName(s));
  // The pair must be set before ResolveDest, which works against these source and destination
  // options and the container.
  destColumn_->SetPair(&source->SourceOptions(), &dest->DestOptions(), &dest->Container());
  try {
    d = destColumn_->ResolveDest(d);
  } catch (const std::exception &e) {
    TLog::Global().Error(QStringLiteral("Cannot create the table %1: ").arg(d) + QString::fromUtf8(e.what()));
  }
  dest->SelectItem(d);
  destColumn_->ConfigureItem(s);
}

bool T1ItemDestSetOptions::Equals(const TDataConvertModel &other) const {
  const auto *o = dynamic_cast<const T1ItemDestSetOptions *>(&other);
  return o && options_->Equals(o->DestOptions());
}

TConvertSession::TConvertSession(std::unique_ptr<TConvertTypeOptions> type, std::unique_ptr<TSourceSetOptions> source,
                                 std::unique_ptr<TDestSetOptions> dest, std::unique_ptr<TItemMapOptions> itemMap)
    : type_(std::move(type)), source_(std::move(source)), dest_(std::move(dest)), itemMap_(std::move(itemMap)),
      rows_(std::make_unique<TConvertRowsSelectOptions>()), misc_(std::make_unique<TConvertMiscOptions>()) {
  // The map gets raw pointers to the sets; the session owns both, so they stay valid for the map's
  // lifetime.
  itemMap_->SetSets(source_.get(), dest_.get());
}

TConvertSession::~TConvertSession() = default;

std::vector<TDataConvertModel *> TConvertSession::Models() const {
  // This order is the order of saving and loading, and Equals pairs the models of two sessions by
  // position in it.
  return {type_.get(), source_.get(), dest_.get(), itemMap_.get(), rows_.get(), misc_.get()};
}

void TConvertSession::SaveModels(const QString &fileName) {
  if (SectionName.isEmpty())
    SectionName = QStringLiteral("Convert");
  // A file updated in place keeps its encoding; a new one is UTF-8.
  const QFileInfo info(fileName);
  // Measured before any model writes, because the first write makes the file exist.
  const bool fresh = !info.exists() || info.size() == 0;
  for (TDataConvertModel *model : Models())
    model->SaveToFile(fileName, SectionName);
  if (fresh)
    RewriteAsUtf8(fileName);
}

void TConvertSession::LoadFromFile(const QString &fileName) {
  FileName = fileName;
  for (TDataConvertModel *model : Models()) {
    model->LoadFromFile(fileName, SectionName);
    // A failing AfterLoad only warns and the next model still loads; an exception from
    // LoadFromFile itself stops the load.
    try {
      model->AfterLoad();
    } catch (const std::exception &e) {
      TLog::Global().Warn(QStringLiteral("After loading %1: ").arg(ClassName(*model)) + QString::fromUtf8(e.what()));
    }
  }
}

bool TConvertSession::Equals(const TConvertSession &other) const {
  const auto mine = Models();
  const auto theirs = other.Models();
  // Both lists come from Models and always hold six entries, so indexing theirs by mine's size
  // stays in range.
  for (size_t i = 0; i < mine.size(); ++i)
    if (!mine[i]->Equals(*theirs[i]))
      return false;
  return true;
}

void TConvertSession::ConfigOne(int index) {
  // Before the item is chosen: choosing it may make its table.
  source_->SourceOptions().SetValueRules(misc_->ExactTypes(), misc_->DriftRule());
  source_->SourceOptions().ZonedDates = misc_->ZonedDates();
  dest_->DestOptions().SetValueRules(misc_->ExactTypes(), misc_->DriftRule());
  // Selecting the item comes after the value rules, since selecting may create its table.
  itemMap_->SelectItem(index);
  TLogger &log = TLog::Global();
  for (TDataConvertModel *model : Models()) {
    QString text;
    model->Describe(text);
    log.Debug(text);
  }
  // A collection or query into a table of its own making.
  if (misc_->CreateTable && type_->IsOneToOne())
    dest_->DestOptions().CreateIfMissing(source_->SourceOptions());
  // Set on each call, so one item's run knows whether it is part of a larger one.
  item_.MultiItem = ItemCount() > 1;
  item_.DestType = type_->DestType;
  item_.SourceOptions = &source_->SourceOptions();
  item_.DestOptions = &dest_->DestOptions();
  item_.RowsSelectOptions = rows_.get();
  item_.MiscOptions = misc_.get();
}

void TConvertSession::SaveToFile(const QString &fileName) {
  const QFileInfo target(fileName);
  const QString partial = fileName + QStringLiteral(".part");
  QFile::remove(partial);
  QFile old(fileName);
  // A file of blanks only (as the save dialog makes one) is a new file.
  if (target.exists() && old.open(QIODevice::ReadOnly) && !old.readAll().trimmed().isEmpty()) {
    old.close();
    const QString backup = fileName + QStringLiteral(".bak");
    QFile::remove(backup);
    if (!QFile::copy(fileName, backup))
      throw Exception(QStringLiteral("Cannot copy \"%1\" to \"%2\"").arg(fileName, backup));
    if (!QFile::copy(fileName, partial))
      throw Exception(QStringLiteral("Cannot write \"%1\"").arg(partial));
  }
  try {
    SaveModels(partial);
  } catch (...) {
    QFile::remove(partial);
    throw;
  }
  // The target is removed first so the rename can succeed where a file of that name exists.
  QFile::remove(fileName);
  if (!QFile::rename(partial, fileName))
    throw Exception(QStringLiteral("Cannot write \"%1\"").arg(fileName));
  FileName = fileName;
  MarkUnchanged();
}

bool TConvertSession::IsBlank() const {
  // A session that has a file name is never blank, whatever it holds.
  if (!FileName.isEmpty())
    return false;
  if (ItemCount() == 0)
    return true;
  // Collections into tables of their own map items; the other kinds one
  // destination table.
  if (dynamic_cast<const TNToNItemMapOptions *>(itemMap_.get()) != nullptr)
    return false;
  return DestItemName().trimmed().isEmpty();
}

QString TConvertSession::Caption() const { return FileName.isEmpty() ? Description() : FileName; }

QString TConvertSession::PersistedText() {
  // The folder and the file in it are deleted when dir goes out of scope at the end of this
  // method.
  QTemporaryDir dir;
  if (!dir.isValid())
    throw Exception(QStringLiteral("Cannot make a temporary folder: ") + dir.errorString());
  const QString file = dir.filePath(QStringLiteral("session.ini"));
  SaveModels(file);
  QFile saved(file);
  if (!saved.open(QIODevice::ReadOnly))
    throw Exception(QStringLiteral("Cannot read \"%1\"").arg(file));
  // The file is new, so SaveModels rewrote it as UTF-8 and decoding as UTF-8 matches.
  return QString::fromUtf8(saved.readAll());
}

// A session without a file name always counts as changed; otherwise the full text is rebuilt and
// compared each call.
bool TConvertSession::IsChanged() { return FileName.isEmpty() || PersistedText() != savedText_; }

QString TConvertSession::Description() const {
  return QStringLiteral("From : ") + source_->Description() + QStringLiteral("\r\nTo : ") + dest_->Description();
}

} // namespace quorvane
