/*
 * Keeps windows_ and the tab bar's tabs at the same indexes: each opened child adds a sub-window
 * and a tab at the end, and the sub-window's destroyed signal removes both. A tab click activates
 * its sub-window. An activation from elsewhere selects the tab with the tab bar's signals blocked,
 * so neither side echoes back to the other. Pages close through their sub-windows, whose
 * delete-on-close ends in ChildGone.
 */
#include "ui/main/MDIPager.h"

#include "ui/dialogs/Dialogs.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QSignalBlocker>
#include <QTabBar>

namespace quorvane {

TMDIPager::TMDIPager(QMdiArea *area, QTabBar *tabs, QObject *parent) : QObject(parent), area_(area), tabs_(tabs) {
  tabs_->setVisible(false);
  tabs_->setContextMenuPolicy(Qt::CustomContextMenu);
  // Index -1 comes when the last tab goes, and it is ignored.
  connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
    if (index >= 0 && index < PageCount())
      area_->setActiveSubWindow(windows_[index]);
  });
  connect(tabs_, &QTabBar::customContextMenuRequested, this, &TMDIPager::ShowContextMenu);
  // A child brought to the front some other way (the Window menu) selects its tab.
  connect(area_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow *window) {
    // Null or a window not opened through this pager gives -1 and is ignored.
    const int index = static_cast<int>(windows_.indexOf(window));
    if (index >= 0 && tabs_->currentIndex() != index) {
      const QSignalBlocker block(tabs_);
      tabs_->setCurrentIndex(index);
    }
  });
}

QWidget *TMDIPager::OpenChild(const std::function<QWidget *()> &create, const QString &caption) {
  QWidget *child = nullptr;
  try {
    // Only std::exception is caught; a failed factory leaves no window or tab behind.
    child = create();
  } catch (const std::exception &e) {
    ShowError(area_,
              QStringLiteral("The window could not be opened: ") + QString::fromUtf8(e.what()) +
                  QStringLiteral("\n\nPlease report this failure, with the log (Help, Show Log), to "
                                 "support@quorvane.dev."),
              QStringLiteral("System Error"));
    return nullptr;
  }
  // The child and its sub-window both delete themselves on close, so closing a page ends in
  // ChildGone.
  child->setAttribute(Qt::WA_DeleteOnClose);
  child->setWindowTitle(caption);
  QMdiSubWindow *window = area_->addSubWindow(child);
  window->setAttribute(Qt::WA_DeleteOnClose);
  connect(window, &QObject::destroyed, this, [this, window] { ChildGone(window); });
  // The window is appended before its tab, so the new page's index is PageCount() - 1 when
  // ActivatePage runs.
  windows_.append(window);
  {
    // The blocker keeps currentChanged from switching sub-windows here; ActivatePage below does
    // that explicitly.
    const QSignalBlocker block(tabs_);
    tabs_->addTab(caption);
  }
  tabs_->setVisible(true);
  window->showMaximized();
  ActivatePage(PageCount() - 1);
  emit PageCountChanged(PageCount());
  return child;
}

void TMDIPager::ActivatePage(int index) {
  if (index < 0 || index >= PageCount())
    return;
  {
    const QSignalBlocker block(tabs_);
    tabs_->setCurrentIndex(index);
  }
  // A child closed with the others (Close All) may still wait for its deletion.
  if (!area_->subWindowList().contains(windows_[index]))
    return;
  area_->setActiveSubWindow(windows_[index]);
  windows_[index]->raise();
}

// -1 with no pages; otherwise the tab bar's current index, which ActivatePage and the activation
// hook keep equal to the active child.
int TMDIPager::ActivePage() const { return PageCount() == 0 ? -1 : tabs_->currentIndex(); }

QWidget *TMDIPager::Child(int index) const {
  return index >= 0 && index < PageCount() ? windows_[index]->widget() : nullptr;
}

// No range check: QTabBar returns an empty string for an index out of range.
QString TMDIPager::Caption(int index) const { return tabs_->tabText(index); }

void TMDIPager::RenamePage(int index, const QString &name) {
  // An empty or all-space name changes nothing.
  const QString caption = name.trimmed();
  if (caption.isEmpty() || index < 0 || index >= PageCount())
    return;
  tabs_->setTabText(index, caption);
  windows_[index]->widget()->setWindowTitle(caption);
}

void TMDIPager::AskRename(int index) {
  if (index < 0 || index >= PageCount())
    return;
  const QString current = Caption(index);
  const QString name =
      AskText(area_, QStringLiteral("Rename Tab Name"),
              QStringLiteral("Current Tab name: ") + current + QStringLiteral("\nNew Tab name: "), current);
  RenamePage(index, name);
}

void TMDIPager::ClosePage(int index) {
  if (index >= 0 && index < PageCount())
    windows_[index]->close();
}

void TMDIPager::CloseAll() {
  // Going backwards keeps the indexes still to visit valid if a window is removed from windows_
  // during the loop.
  for (int index = PageCount() - 1; index >= 0; --index)
    windows_[index]->close();
}

void TMDIPager::ChildGone(QMdiSubWindow *window) {
  const int index = static_cast<int>(windows_.indexOf(window));
  // A window destroyed without ever being added, or already removed, is ignored.
  if (index < 0)
    return;
  windows_.removeAt(index);
  {
    const QSignalBlocker block(tabs_);
    tabs_->removeTab(index);
  }
  if (PageCount() == 0)
    tabs_->setVisible(false);
  else
    ActivatePage(index > 0 ? index - 1 : PageCount() - 1);
  emit PageCountChanged(PageCount());
}

void TMDIPager::ShowContextMenu(const QPoint &position) {
  const int index = tabs_->tabAt(position);
  if (index < 0)
    return;
  // The tab under the mouse is activated first, so the menu acts on the page the user sees.
  ActivatePage(index);
  QMenu menu;
  QAction *close = menu.addAction(QStringLiteral("Close"));
  QAction *rename = menu.addAction(QStringLiteral("Rename"));
  // exec() blocks until a choice is made; dismissing the menu gives null, which matches neither
  // action.
  QAction *chosen = menu.exec(tabs_->mapToGlobal(position));
  if (chosen == close)
    ClosePage(index);
  else if (chosen == rename)
    AskRename(index);
}

} // namespace quorvane
