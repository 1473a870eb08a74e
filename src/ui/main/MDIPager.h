#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QMdiArea;
class QMdiSubWindow;
class QTabBar;
class QWidget;

namespace quorvane {

// Keeps the child windows of the main window and their tabs paired: one tab
// per child, in the same order; the tab bar is hidden while there is none.
// Its context menu closes or renames the tab under the mouse.
class TMDIPager : public QObject {
  Q_OBJECT

public:
  TMDIPager(QMdiArea *area, QTabBar *tabs, QObject *parent = nullptr);

  // Creates the child, maximised, with a tab of the caption. A child that
  // cannot be created gives the "System Error" box and no tab; null then.
  QWidget *OpenChild(const std::function<QWidget *()> &create, const QString &caption);
  int PageCount() const { return static_cast<int>(windows_.size()); }
  void ActivatePage(int index);
  int ActivePage() const;
  QWidget *Child(int index) const;
  QString Caption(int index) const;
  // A non-blank trimmed name becomes the caption of the tab and its child.
  void RenamePage(int index, const QString &name);
  // Asks for the new name ("Rename Tab Name").
  void AskRename(int index);
  void ClosePage(int index);
  // Closes every child, from the last to the first.
  void CloseAll();

signals:
  void PageCountChanged(int count);

private:
  void ChildGone(QMdiSubWindow *window);
  void ShowContextMenu(const QPoint &position);

  QMdiArea *area_;
  QTabBar *tabs_;
  QList<QMdiSubWindow *> windows_;
};

} // namespace quorvane
