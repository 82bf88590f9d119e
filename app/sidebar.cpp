/*
 * Builds the side bar's collapsible groups and the scrolling bar that stacks them. Each
 * TSideBarGroup pairs a checkable header button with a list widget. Toggling the header calls
 * SetExpanded, which shows or hides the list, and clicking a row emits ItemClicked with the group
 * and the row index. Items keep their designed caption in a data role and their command in
 * commands_, index for index with the rows, so RunItem(i) runs row i's command. TGroupBar holds
 * the groups in a vertical layout inside a scroll area, always ahead of a trailing stretch.
 */
#include "sidebar.h"

#include <QListWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// The row shows the unescaped text, while the designed caption, with "&&" intact, is kept under
// this role. ItemCaption and SelectByCaption therefore compare against the designed form.
constexpr int kCaptionRole = Qt::UserRole;
// Shared by each item's size hint and by FitHeight, so the list height matches the rows.
constexpr int kRowHeight = 22;

// Produces the #RRGGBB form that the style sheets below expect.
QString Css(const QColor& c) { return c.name(QColor::HexRgb); }
}  // namespace

TSideBarGroup::TSideBarGroup(const QString& name, const QString& caption, QWidget* parent) : QWidget(parent) {
  setObjectName(name);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  header_ = new QToolButton(this);
  header_->setObjectName(name + "Header");
  header_->setText(caption);
  header_->setCheckable(true);
  // Groups start expanded, which matches the initial value of expanded_.
  header_->setChecked(true);
  header_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  header_->setArrowType(Qt::DownArrow);
  header_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  header_->setMinimumHeight(26);
  list_ = new QListWidget(this);
  list_->setObjectName(name + "Items");
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The list needs no scroll bars because FitHeight sizes it to its visible rows; scrolling is
  // left to the enclosing TGroupBar.
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setCursor(Qt::PointingHandCursor);
  layout->addWidget(header_);
  layout->addWidget(list_);
  connect(header_, &QToolButton::toggled, this, &TSideBarGroup::SetExpanded);
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    // The row index doubles as an index into commands_, because items and commands are appended
    // together. This handler does not run the command itself.
    emit ItemClicked(this, list_->row(item));
  });
  // With no items yet, this sets the list height to 6.
  FitHeight();
}

void TSideBarGroup::AddItem(const QString& caption, Command command, bool visible) {
  QString shown = caption;
  // A caption such as "A && B" is shown as "A & B", while the raw caption is stored below.
  shown.replace("&&", "&");
  auto* item = new QListWidgetItem(shown, list_);
  item->setData(kCaptionRole, caption);
  // The command is pushed even when empty, so commands_ stays in step with the rows;
  // HasItemCommand tells the empty ones apart.
  commands_.push_back(std::move(command));
  // Hidden items keep their slot and index, but FitHeight counts only the visible ones.
  item->setHidden(!visible);
  item->setSizeHint(QSize(0, kRowHeight));
  FitHeight();
}

int TSideBarGroup::ItemCount() const { return list_->count(); }
QString TSideBarGroup::ItemCaption(int i) const { return list_->item(i)->data(kCaptionRole).toString(); }
bool TSideBarGroup::HasItemCommand(int i) const {
  // An index out of range and an empty std::function both give false, so RunItem does nothing for
  // either.
  return i >= 0 && i < static_cast<int>(commands_.size()) && commands_[std::size_t(i)];
}
void TSideBarGroup::RunItem(int i) const {
  if (HasItemCommand(i)) commands_[std::size_t(i)]();
}
bool TSideBarGroup::ItemVisible(int i) const { return !list_->item(i)->isHidden(); }
bool TSideBarGroup::ItemSelected(int i) const { return list_->item(i)->isSelected(); }
void TSideBarGroup::SetItemSelected(int i, bool selected) { list_->item(i)->setSelected(selected); }

void TSideBarGroup::ClearSelection() {
  for (int i = 0; i < list_->count(); ++i) list_->item(i)->setSelected(false);
}

void TSideBarGroup::SelectByCaption(const QString& caption) {
  // Earlier selections are not cleared first; call ClearSelection for that.
  for (int i = 0; i < list_->count(); ++i)
    if (ItemCaption(i) == caption) list_->item(i)->setSelected(true);
}

QString TSideBarGroup::Caption() const { return header_->text(); }

void TSideBarGroup::SetExpanded(bool expanded) {
  expanded_ = expanded;
  // Signals are blocked so that setting the checked state here cannot fire toggled and re-enter
  // SetExpanded.
  header_->blockSignals(true);
  header_->setChecked(expanded);
  header_->blockSignals(false);
  header_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
  // Hiding the list lets the layout shrink the group to its header alone.
  list_->setVisible(expanded);
}

void TSideBarGroup::FitHeight() {
  int rows = 0;
  for (int i = 0; i < list_->count(); ++i) rows += !list_->item(i)->isHidden();
  // The height is visible rows times 22, plus 6. For example, three visible rows give 72.
  list_->setFixedHeight(rows * kRowHeight + 6);
}

void TSideBarGroup::SetColors(const TGroupColors& c) {
  // The header's background runs left to right from captionFrom to captionTo, over a one-pixel
  // divider line.
  header_->setStyleSheet(QString("QToolButton { border: none; border-bottom: 1px solid %1; padding: 3px 6px;"
                                 " font-weight: bold; color: %2; text-align: left;"
                                 " background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 %3, stop:1 %4); }")
                             .arg(Css(c.divider), Css(c.captionText), Css(c.captionFrom), Css(c.captionTo)));
  list_->setStyleSheet(QString("QListWidget { background: white; padding: 2px; }"
                               " QListWidget::item { padding: 0 8px; border-radius: 3px; }"
                               " QListWidget::item:hover { background: %1; color: white; }"
                               " QListWidget::item:selected { background: %1; color: white;"
                               " border: 1px solid %2; }")
                           .arg(Css(c.selection), Css(c.selectionShadow.darker(120))));
}

TGroupBar::TGroupBar(const QString& name, QWidget* parent) : QScrollArea(parent) {
  setObjectName(name);
  // The body is resized to the viewport, so the groups take the full width, and horizontal
  // scrolling is switched off.
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
  body_ = new QWidget;
  body_->setObjectName(name + "Body");
  layout_ = new QVBoxLayout(body_);
  layout_->setContentsMargins(8, 8, 8, 8);
  layout_->setSpacing(8);
  // This stretch stays last in the layout, so the groups pack at the top.
  layout_->addStretch(1);
  setWidget(body_);
}

// Inserting before the last layout item keeps the stretch at the end and shows the groups in the
// order they were added.
void TGroupBar::AddGroup(TSideBarGroup* group) { layout_->insertWidget(layout_->count() - 1, group); }

void TGroupBar::SetGradient(const QColor& from, const QColor& to) {
  // The object-name selector limits the gradient to the body itself, so the groups and their
  // children do not inherit it.
  body_->setStyleSheet(QString("QWidget#%1 { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %2, stop:1 %3); }")
                           .arg(body_->objectName(), Css(from), Css(to)));
}
