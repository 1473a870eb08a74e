#pragma once

#include "engine/ConvertItem.h"
#include "engine/ConvertOptions.h"
#include "engine/DataConvertModel.h"
#include "engine/ItemMap.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace quorvane {

// The kind of a session: "MongoCollectionToTable" is SourceType
// "MongoCollection" + "To" + DestType "Table".
class TConvertTypeOptions : public TDataConvertModel {
public:
  QString ConvertType;
  QString SourceType;
  QString DestType;
  QString SourceStoreType; // always empty here

  void SaveToFile(const QString &fileName, const QString &section) override;
  void LoadFromFile(const QString &fileName, const QString &section) override;
  bool Equals(const TDataConvertModel &other) const override;
  // "ConvertType: <t>, SourceType: <s>, DestType: <d>, SourceStoreType: <x>"
  void Describe(QString &text) const override;

  // SourceType is the text before the first "To", DestType the text after.
  static std::unique_ptr<TConvertTypeOptions> CreateByConvertType(const QString &convertType);
  // The kind a session file states in its header keys, or null when the
  // file has no known section or its header names no source or destination.
  static std::unique_ptr<TConvertTypeOptions> CreateFromSessionFile(const QString &fileName);

  bool IsOneToOne() const { return !IsSetType(SourceType) && !IsSetType(DestType); }
  bool IsManyToOne() const { return IsSetType(SourceType) && !IsSetType(DestType); }
  bool IsManyToMany() const { return IsSetType(SourceType) && IsSetType(DestType); }

  static bool IsSetType(const QString &name) { return name.contains(QLatin1String("Set")); }
  // "MongoCollectionSet" gives "MongoCollection".
  static QString ItemTypeOf(const QString &name) { return name.left(name.indexOf(QLatin1String("Set"))); }
  // "tables", "collections" or "files": what a set's items are called.
  static QString ItemsWord(const QString &sourceType);
};

// The source items of a session; one source options object stands for the
// item being converted.
class TSourceSetOptions : public TDataConvertModel {
public:
  explicit TSourceSetOptions(std::unique_ptr<TSourceOptions> options) : options_(std::move(options)) {}
  TSourceOptions &SourceOptions() const { return *options_; }
  virtual void AfterAll(const QStringList &succeeded) { Q_UNUSED(succeeded); }
  virtual void SelectItem(int index) = 0;
  virtual int ItemCount() const = 0;
  virtual QString Description() const = 0;

protected:
  std::unique_ptr<TSourceOptions> options_;
};

// One collection or one query.
class T1ItemSourceSetOptions : public TSourceSetOptions {
public:
  using TSourceSetOptions::TSourceSetOptions;
  void SaveToFile(const QString &fileName, const QString &section) override { options_->SaveToFile(fileName, section); }
  void LoadFromFile(const QString &fileName, const QString &section) override {
    options_->LoadFromFile(fileName, section);
  }
  bool Equals(const TDataConvertModel &other) const override;
  // The source's columns and a sample.
  void AfterLoad() override { options_->ReadColumnsAndSample(); }
  void SelectItem(int) override {}
  int ItemCount() const override { return 1; }
  QString Description() const override { return options_->SourceDescription(); }
};

// Several collections read one after the other by the one source options
// object: "SetTypeNTo1" (into one table, the same columns for every
// member) or "SetTypeNToN" (each into its own table).
class TNItemSourceSetOptions : public TSourceSetOptions {
public:
  TNItemSourceSetOptions(std::unique_ptr<TSourceOptions> options, std::unique_ptr<TSourceSetChoiceOptions> choice,
                         const QString &setType);
  QString SetType;
  TSourceSetChoiceOptions &Choice() const { return *choice_; }

  void SaveToFile(const QString &fileName, const QString &section) override;
  void LoadFromFile(const QString &fileName, const QString &section) override;
  bool Equals(const TDataConvertModel &other) const override;
  void AfterLoad() override;
  void AfterAll(const QStringList &succeeded) override { choice_->AfterAll(succeeded); }
  void SelectItem(int index) override;
  // Points the source options at the named item.
  void SelectItemByName(const QString &name);
  int ItemCount() const override { return choice_->Count(); }
  QString Description() const override;
  QString DefaultDestName(const QString &sourceName) const { return choice_->DefaultDestName(sourceName); }
  bool IsNToN() const { return SetType == QLatin1String("SetTypeNToN"); }

private:
  std::unique_ptr<TSourceSetChoiceOptions> choice_;
  bool loadedColumns_ = false;
};

// The destination items of a session; one destination options object stands
// for the item being converted.
class TDestSetOptions : public TDataConvertModel {
public:
  explicit TDestSetOptions(std::unique_ptr<TDestOptions> options) : options_(std::move(options)) {}
  TDestOptions &DestOptions() const { return *options_; }
  virtual QString Description() const = 0;
  // Points the destination options at the named item.
  virtual void SelectItem(const QString &name) { Q_UNUSED(name); }

protected:
  std::unique_ptr<TDestOptions> options_;
};

// One table.
class T1ItemDestSetOptions : public TDestSetOptions {
public:
  using TDestSetOptions::TDestSetOptions;
  void SaveToFile(const QString &fileName, const QString &section) override { options_->SaveToFile(fileName, section); }
  void LoadFromFile(const QString &fileName, const QString &section) override {
    options_->LoadFromFile(fileName, section);
  }
  bool Equals(const TDataConvertModel &other) const override;
  // The table as the database has it.
  void AfterLoad() override { options_->PrepareConvert(); }
  QString Description() const override { return options_->DestDescription(); }
};

// Tables of one schema, the destination options pointed at each in turn.
class TNItemDestSetOptions : public TDestSetOptions {
public:
  TNItemDestSetOptions(std::unique_ptr<TDestOptions> options, std::unique_ptr<TDestSetContainOptions> container)
      : TDestSetOptions(std::move(options)), container_(std::move(container)) {}
  TDestSetContainOptions &Container() const { return *container_; }

  void SaveToFile(const QString &fileName, const QString &section) override {
    container_->SaveToFile(fileName, section);
  }
  void LoadFromFile(const QString &fileName, const QString &section) override {
    container_->LoadFromFile(fileName, section);
  }
  bool Equals(const TDataConvertModel &other) const override;
  QString Description() const override { return container_->Description(); }
  void SelectItem(const QString &name) override { container_->ConfigureItem(*options_, name); }

private:
  std::unique_ptr<TDestSetContainOptions> container_;
};

// Which source item goes to which destination item.
class TItemMapOptions : public TDataConvertModel {
public:
  void SetSets(TSourceSetOptions *source, TDestSetOptions *dest) {
    source_ = source;
    dest_ = dest;
  }
  virtual int ItemCount() const { return source_->ItemCount(); }
  virtual void SelectItem(int index) = 0;
  virtual void AfterItem(int) {}

protected:
  TSourceSetOptions *source_ = nullptr;
  TDestSetOptions *dest_ = nullptr;
};

// The one source item to the one destination item: no keys.
class T1To1ItemMapOptions : public TItemMapOptions {
public:
  void SaveToFile(const QString &, const QString &) override {}
  void LoadFromFile(const QString &, const QString &) override {}
  bool Equals(const TDataConvertModel &other) const override {
    return dynamic_cast<const T1To1ItemMapOptions *>(&other) != nullptr;
  }
  void SelectItem(int) override {}
};

// Several collections into one table: no keys. The destination options
// know which member is current.
class TNTo1ItemMapOptions : public TItemMapOptions {
public:
  void SaveToFile(const QString &, const QString &) override {}
  void LoadFromFile(const QString &, const QString &) override {}
  bool Equals(const TDataConvertModel &other) const override {
    return dynamic_cast<const TNTo1ItemMapOptions *>(&other) != nullptr;
  }
  void SelectItem(int index) override;
};

// Each checked collection into its own table, created when missing.
class TNToNItemMapOptions : public TItemMapOptions {
public:
  // A destination the pages show for a table still to be made.
  static constexpr const char *ToBeCreated = "To Be Created";

  TNToNItemMapOptions(std::unique_ptr<TItemMapSourceColumnOptions> sourceColumn,
                      std::unique_ptr<TItemMapDestColumnOptions> destColumn);
  TItemMapItems Items;
  TItemMapSourceColumnOptions &SourceColumn() const { return *sourceColumn_; }
  TItemMapDestColumnOptions &DestColumn() const { return *destColumn_; }

  void SaveToFile(const QString &fileName, const QString &section) override;
  // "Collections" refills the list with checked items, then "TableMaps"
  // replaces it with its checked entries.
  void LoadFromFile(const QString &fileName, const QString &section) override;
  bool Equals(const TDataConvertModel &other) const override;
  int ItemCount() const override;
  // Raises "TNToNItemMapOptions.GetOriginIndex(<i>)" past the checked items.
  void SelectItem(int index) override;
  void AfterItem(int) override { destColumn_->AfterItem(); }

private:
  std::unique_ptr<TItemMapSourceColumnOptions> sourceColumn_;
  std::unique_ptr<TItemMapDestColumnOptions> destColumn_;
};

// One configured conversion: its kind, the source and destination sets, the
// item map, the rows window and the error limit, saved in one section of a
// session file.
class TConvertSession {
public:
  TConvertSession(std::unique_ptr<TConvertTypeOptions> type, std::unique_ptr<TSourceSetOptions> source,
                  std::unique_ptr<TDestSetOptions> dest, std::unique_ptr<TItemMapOptions> itemMap);
  ~TConvertSession();
  TConvertSession(const TConvertSession &) = delete;
  TConvertSession &operator=(const TConvertSession &) = delete;

  QString SectionName = QStringLiteral("Convert");
  QString DefaultExt; // the kind's session file extension, without its full stop
  QString FileFilter; // the kind's file-dialog filter
  QString RecentListKey;
  QString FileName;

  TConvertTypeOptions &ConvertTypeOptions() const { return *type_; }
  TSourceSetOptions &SourceSetOptions() const { return *source_; }
  TDestSetOptions &DestSetOptions() const { return *dest_; }
  TItemMapOptions &ItemMapOptions() const { return *itemMap_; }
  TConvertRowsSelectOptions &RowsSelectOptions() const { return *rows_; }
  TConvertMiscOptions &MiscOptions() const { return *misc_; }
  TConvertItem &ConvertItem() { return item_; }

  // The six models' keys, in their order, into the session's section.
  void SaveModels(const QString &fileName);
  // Each model loads its keys and then reads what they name (columns and
  // sample, the table); a server that cannot be reached then is logged, and
  // the run reads them again.
  void LoadFromFile(const QString &fileName);
  bool Equals(const TConvertSession &other) const;

  // Saves the session as fileName: a file already there is first copied to
  // fileName + ".bak"; the models are written into a copy of the file (so
  // that its other sections, the logons of a script, stay) that then
  // replaces it, so a failed save leaves the old file whole. Raises why the
  // file cannot be written.
  void SaveToFile(const QString &fileName);
  // Nothing to save yet: no file, and no destination or no item mapped.
  bool IsBlank() const;
  // The file name, or the description when there is none.
  QString Caption() const;
  // The keys the models write, as the text of a session file.
  QString PersistedText();
  // Remembers the persisted keys as those of the file (after a load or save).
  void MarkUnchanged() { savedText_ = PersistedText(); }
  // No file yet, or keys that differ from those last loaded or saved.
  bool IsChanged();

  int ItemCount() const { return itemMap_->ItemCount(); }
  // Makes item index current and fills the conversion item with it.
  void ConfigOne(int index);
  bool ShouldConvertOne() const { return item_.ShouldConvert(); }
  void AfterConvertOne(int index) { itemMap_->AfterItem(index); }
  QString SourceItemName() const { return source_->SourceOptions().SourceItemName(); }
  QString DestItemName() const { return dest_->DestOptions().DestItemName(); }
  QString Description() const;

private:
  std::vector<TDataConvertModel *> Models() const;

  std::unique_ptr<TConvertTypeOptions> type_;
  std::unique_ptr<TSourceSetOptions> source_;
  std::unique_ptr<TDestSetOptions> dest_;
  std::unique_ptr<TItemMapOptions> itemMap_;
  std::unique_ptr<TConvertRowsSelectOptions> rows_;
  std::unique_ptr<TConvertMiscOptions> misc_;
  TConvertItem item_;
  QString savedText_;
};

} // namespace quorvane
