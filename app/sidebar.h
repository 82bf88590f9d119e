// The side bar's collapsible groups: a header that folds its item list in and out, and a
// scrolling bar that stacks the groups of one page.
#pragma once

#include <QColor>
#include <QScrollArea>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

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

  // What an item runs when it is clicked: the handler of its command, bound where the item is
  // made; an item without one does nothing.
  using Command = std::function<void()>;
  // `caption` as designed ("&&" stands for one "&" on screen).
  void AddItem(const QString& caption, Command command, bool visible = true);
  int ItemCount() const;
  QString ItemCaption(int index) const;
  bool HasItemCommand(int index) const;
  // Runs the item's command, if it has one.
  void RunItem(int index) const;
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
  std::vector<Command> commands_;  // one per item, in the items' order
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
