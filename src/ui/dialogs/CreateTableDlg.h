#pragma once

#include "platform/NameValues.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QTableWidget;
class QTabWidget;
class QToolButton;

namespace quorvane {

class TDBObjectFactory;
class TChoiceDelegate;
class TTableCreator;
struct TTableInfo;

// "Sql Message": the outcome of a statement with the statement below it.
class TSqlMessageForm : public QDialog {
  Q_OBJECT

public:
  explicit TSqlMessageForm(QWidget *parent = nullptr);
  void SetMessage(const QString &text, bool isError);
  void SetSql(const QString &text);
};

// "Create Table": a destination table designed column by column, with its
// indexes; or, read-only, the structure of a table that exists.
class TCreateTableDlg : public QDialog {
  Q_OBJECT

public:
  explicit TCreateTableDlg(QWidget *parent = nullptr);
  ~TCreateTableDlg() override;

  // Runs the creator's statements on the server; inline when not set.
  std::function<void(const std::function<void()> &work)> ServerWork;

  void SetViewOnly(bool viewOnly);
  // The type lists and what the dialect supports.
  void SetCreator(TTableCreator *creator);
  // The schemas to choose from (the label and list hidden when there are
  // none) and the one selected.
  void SetSchemas(const QStringList &schemas, const QString &selected);
  void SelectSchema(const QString &schema);
  void SetTableName(const QString &name);
  QString GetTableName() const;
  // name=type lines; an empty type takes the dialect's default column type.
  void SetFieldList(const QStringList &lines) { fieldList_ = lines; }
  // column=text lines shown as the tooltips of the columns' types: what the
  // proposed type was made from.
  void SetTypeNotes(const TNameValues &notes) { typeNotes_ = notes; }
  void ShowFieldList();
  void ShowTableInfo(const TTableInfo &info);
  void ReadTableInfo(TTableInfo &info) const;
  bool ValidateInput();
  void ShowSql();
  bool CreateTable();
  void ApplyTypeMode();
  // Whether a table was created.
  bool Result() const { return result_; }

  QTableWidget *Columns() const { return grdColumns; }
  QTableWidget *Indexes() const { return grdIndexes; }

  // The columns of the grid of columns.
  enum Column { FieldName, DataType, DefaultValue, NotNull, PrimaryKey, AutoInc };

private:
  void ClearGrids();
  // One row per name, cleaned and made unique, with its type (the default
  // when empty), remembered as the detected type; the type mode "Auto Detect".
  void ShowColumns(const QStringList &names, const QStringList &types);
  int AddColumnRow(int row, const QString &name, const QString &type);
  int AddIndexRow(int row, const QString &name, const QString &columns, const QString &kind);
  static bool Checked(const QTableWidget *grid, int row, int column);
  static QString Text(const QTableWidget *grid, int row, int column);
  void InsertRow(QTableWidget *grid);
  void DeleteRow(QTableWidget *grid, const QString &message);
  void Fail(QWidget *page, QTableWidget *grid, int row, int column, const QString &message);
  void ShowView(bool sql);
  void Ok();

  TTableCreator *creator_ = nullptr;
  QStringList fieldList_;
  TNameValues typeNotes_;
  TNameValues detectedTypes_;
  bool viewOnly_ = false;
  bool result_ = false;
  QComboBox *cbbSchema, *cbbFieldTypeMode;
  QLineEdit *edtTableName;
  QTabWidget *pcTable;
  QTableWidget *grdColumns, *grdIndexes;
  TChoiceDelegate *typeChoices_, *kindChoices_;
  QPlainTextEdit *synSql;
  QToolButton *btnChangeView;
};

// Designs a new table in the dialog for a destination database: empty, or
// with the columns of a source (name=type lines). Whether a table was made.
class TCreateTableCommand {
public:
  TCreateTableCommand(TDBObjectFactory &db, QWidget *parent);
  ~TCreateTableCommand();

  bool ShowForFields(const QString &schema, const QString &tableName, const QStringList &fieldTypes,
                     const TNameValues &typeNotes = {});
  // Read-only: the structure of a table.
  void ShowForTableInfo(const TTableInfo &info);
  QString GetTableName() const;
  TCreateTableDlg &Dialog() const { return *dialog_; }

private:
  void Prepare(const QString &schema);

  TDBObjectFactory &db_;
  QWidget *parent_;
  std::unique_ptr<TTableCreator> creator_;
  std::unique_ptr<TCreateTableDlg> dialog_;
};

} // namespace quorvane
