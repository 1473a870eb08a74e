#pragma once

#include "ui/logon/DBLogonForm.h"

#include <QDialog>

class QTabWidget;

namespace quorvane {

class TMongoLogon;
class TMongoLogonForm;

// The combined logon: the MongoDB logon on the first page, the destination
// logon on the second. Ok closes it only when both sides are connected.
class TBrimletLogonForm : public QDialog {
  Q_OBJECT

public:
  TBrimletLogonForm(TMongoLogon &mongoLogon, TDBLogon &dbLogon, TDBLogonForm::TDestinationSwitch switcher,
                    QWidget *parent = nullptr);
  ~TBrimletLogonForm() override;

  TMongoLogonForm &MongoForm() const { return *mongoForm_; }
  TDBLogonForm &DBForm() const { return *dbForm_; }
  // Checks both sides and closes when both are connected.
  void Ok();

protected:
  void showEvent(QShowEvent *event) override;
  void reject() override;

private:
  void CaptionTargetPage();

  QTabWidget *pcLogon;
  TMongoLogonForm *mongoForm_;
  TDBLogonForm *dbForm_;
};

} // namespace quorvane
