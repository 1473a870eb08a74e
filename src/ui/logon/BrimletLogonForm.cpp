/*
 * Combines a MongoDB source logon page and a destination database logon page as two tabs of one
 * dialog. The constructor builds both forms inside pcLogon and keeps the target tab's caption in
 * step with the chosen provider through DestinationChanged. When the Mongo page connects and the
 * target is not yet connected, the dialog moves the user to the target tab. showEvent and Ok both
 * pick the first side that is not connected, checking Mongo before the target, and Ok accepts only
 * when both IsConnected calls are true. reject marks any pending connection as abandoned before
 * the dialog closes.
 */
#include "ui/logon/BrimletLogonForm.h"

#include "ui/dialogs/Dialogs.h"
#include "ui/logon/MongoLogonForm.h"
#include "ui/main/Help.h"
#include "ui/widgets/UiPackage.h"

#include <QPushButton>
#include <QTabWidget>

#include "ui_BrimletLogonForm.h"

namespace quorvane {

TBrimletLogonForm::TBrimletLogonForm(TMongoLogon &mongoLogon, TDBLogon &dbLogon,
                                     TDBLogonForm::TDestinationSwitch switcher, QWidget *parent)
    : QDialog(parent) {
  // setupUi must run first, since every FindControl lookup below depends on the widgets it
  // creates.
  Ui::TBrimletLogonForm().setupUi(this);
  pcLogon = FindControl<QTabWidget>(this, QStringLiteral("pcLogon"));
  mongoForm_ = new TMongoLogonForm(mongoLogon, QStringLiteral("Source"), pcLogon);
  mongoForm_->setObjectName(QStringLiteral("MongoLogonForm"));
  dbForm_ = new TDBLogonForm(dbLogon, std::move(switcher), pcLogon);
  pcLogon->addTab(mongoForm_, QStringLiteral("Mongo (Source)"));
  // The tab starts with empty text; CaptionTargetPage fills it from the provider name, for example
  // "SQL Server (Target)".
  pcLogon->addTab(dbForm_, QString());
  CaptionTargetPage();
  // The signal carries the provider name, but the slot ignores it and reads the name again from
  // dbForm_.
  connect(dbForm_, &TDBLogonForm::DestinationChanged, this, &TBrimletLogonForm::CaptionTargetPage);
  // A side that connects moves the user on to the side still missing.
  connect(mongoForm_, &TMongoLogonForm::Connected, this, [this] {
    // Only the Mongo page's Connected signal is wired here, so a target connect leaves the current
    // tab as it is.
    if (!dbForm_->IsConnected())
      pcLogon->setCurrentWidget(dbForm_);
  });
  connect(FindControl<QPushButton>(this, QStringLiteral("btnOk")), &QPushButton::clicked, this, &TBrimletLogonForm::Ok);
  connect(FindControl<QPushButton>(this, QStringLiteral("btnCancel")), &QPushButton::clicked, this,
          &TBrimletLogonForm::reject);
  connect(FindControl<QPushButton>(this, QStringLiteral("btnHelp")), &QPushButton::clicked, this, [this] {
    // The caption's first word, lowercased, picks the page: "Mongo (Source)" gives "mongo" and
    // "logon/mongo_logon.html", while "SQL Server (Target)" gives "sql", which is mapped to
    // "mssql".
    QString caption = pcLogon->tabText(pcLogon->currentIndex()).toLower();
    caption = caption.section(QLatin1Char(' '), 0, 0);
    if (caption == QLatin1String("sql"))
      caption = QStringLiteral("mssql");
    OpenHelp(QStringLiteral("logon/") + caption + QStringLiteral("_logon.html"));
  });
  // A page that comes to the front takes the keys on its first field.
  connect(pcLogon, &QTabWidget::currentChanged, this, [this] {
    // Tab changes made while the dialog is hidden move no focus; showEvent sets the focus once the
    // dialog is shown.
    if (isVisible())
      FocusFirstField(pcLogon->currentWidget());
  });
  // Runs last so that both pages' controls already exist.
  NameControlsForAccessibility(this);
}

TBrimletLogonForm::~TBrimletLogonForm() = default;

void TBrimletLogonForm::CaptionTargetPage() {
  // indexOf finds the tab by its widget, so the caption lands on the right tab wherever it sits.
  pcLogon->setTabText(pcLogon->indexOf(dbForm_), dbForm_->ProviderName() + QStringLiteral(" (Target)"));
}

void TBrimletLogonForm::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // When both sides are connected, the current tab is left as it was.
  if (!mongoForm_->IsConnected())
    pcLogon->setCurrentWidget(mongoForm_);
  else if (!dbForm_->IsConnected())
    pcLogon->setCurrentWidget(dbForm_);
  // Still needed when the page did not change, because currentChanged does not fire in that case.
  FocusFirstField(pcLogon->currentWidget());
}

void TBrimletLogonForm::Ok() {
  // Mongo is checked first, so when neither side is connected the user is sent to the source tab.
  if (!mongoForm_->IsConnected()) {
    pcLogon->setCurrentWidget(mongoForm_);
    ShowMessage(this, QStringLiteral("Please log on to MongoDB"));
  } else if (!dbForm_->IsConnected()) {
    pcLogon->setCurrentWidget(dbForm_);
    ShowMessage(this, QStringLiteral("Please log on to target ") + dbForm_->ProviderName());
  } else {
    // Reached only when both forms report connected and neither is busy.
    accept();
  }
}

void TBrimletLogonForm::reject() {
  // A connection still being made is given up: it is closed when it comes.
  mongoForm_->Abandon();
  // Both sides are flagged; Abandon only sets the flag on a form whose connect task is still
  // running.
  dbForm_->Abandon();
  // The dialog closes at once; a pending task's completion handler later closes its connection.
  QDialog::reject();
}

} // namespace quorvane
