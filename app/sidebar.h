// The side bar's collapsible groups: a header that folds its item list in and out, and a
// scrolling bar that stacks the groups of one page.
#pragma once

#include <QColor>
#include <QScrollArea>
#include <QString>
#include <QWidget>

class QListWidget;
class QListWidgetItem;
class QToolButton;
class QVBoxLayout;

struct TGroupColors {
  QColor captionFrom, captionTo, captionText, divider, selection, selectionShadow;
};

class TSideBarGroup : public QWidget {
  Q_OBJECT
 public:
  TSideBarGroup(const QString& name, const QString& caption, QWidget* parent = nullptr);

  // `caption` as designed ("&&" stands for one "&" on screen); `command` names the menu item
  // whose handler the item runs.
  void AddItem(const QString& caption, const QString& command, bool visible = true);
  int ItemCount() const;
  QString ItemCaption(int index) const;
  QString ItemCommand(int index) const;
  // Binds an item to the window action of that name (items whose command has no menu item).
  void SetItemCommand(int index, const QString& command);
  bool ItemVisible(int index) const;
  bool ItemSelected(int index) const;
  void SetItemSelected(int index, bool selected);
  void ClearSelection();
  // Selects every item whose caption equals `caption` exactly.
  void SelectByCaption(const QString& caption);

  QString Caption() const;
  bool Expanded() const { return expanded_; }
  void SetExpanded(bool expanded);
  void SetColors(const TGroupColors& colors);
  QListWidget* Items() const { return list_; }
  QToolButton* Header() const { return header_; }

 signals:
  void ItemClicked(TSideBarGroup* group, int index);

 private:
  void FitHeight();
  QToolButton* header_;
  QListWidget* list_;
  bool expanded_ = true;
};

class TGroupBar : public QScrollArea {
  Q_OBJECT
 public:
  explicit TGroupBar(const QString& name, QWidget* parent = nullptr);
  void AddGroup(TSideBarGroup* group);
  void SetGradient(const QColor& from, const QColor& to);

 private:
  QWidget* body_;
  QVBoxLayout* layout_;
};
