// Builds the main window's widgets. Items whose commands come with later work are present
// (so menus and side bar read as the finished program) but run nothing yet.
#include <QAction>
#include <QActionGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "appicons.h"
#include "mainform.h"
#include "sidebar.h"
#include "view/imagemview.h"
#include "view/imageview.h"

// Creates the fixed top tool bar and its two action groups. Each button is a QAction carrying the
// object name that MenuOnOff1Execute looks up with Action(name) to enable or disable buttons 2, 3
// and 5 to 12, so these names must stay as they are.
void TMainForm1::BuildToolBar() {
  AdvToolBar1 = new QToolBar("Tools", this);
  AdvToolBar1->setObjectName("AdvToolBar1");
  AdvToolBar1->setMovable(false);
  AdvToolBar1->setIconSize(QSize(24, 24));
  AdvToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
  addToolBar(Qt::TopToolBarArea, AdvToolBar1);
  ToolGroup1 = new QActionGroup(this);
  ToolGroup1->setObjectName("ToolGroup1");
  // Exclusive: exactly one of Arrow, Select and Select Circle is checked at a time, and Arrow
  // starts checked below.
  ToolGroup1->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
  ObjectGroup1 = new QActionGroup(this);
  ObjectGroup1->setObjectName("ObjectGroup1");
  // ExclusiveOptional: at most one of Add Clipart and Add Text is checked, and clicking the
  // checked one again leaves neither checked.
  ObjectGroup1->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);

  // Passing a group makes the action checkable and joins it to that group. Without a group the
  // action is a plain push button.
  auto add = [&](const QString& name, const QString& hint, const QString& icon, QActionGroup* group = nullptr) {
    auto* a = new QAction(ToolIcon(icon), hint, this);
    a->setObjectName(name);
    a->setToolTip(hint);
    if (group) {
      a->setCheckable(true);
      group->addAction(a);
    }
    AdvToolBar1->addAction(a);
    // The tool button exists only once the action has been added, so this line must follow
    // addAction. The button then shares the action's object name, so a search by that name may
    // find either one.
    AdvToolBar1->widgetForAction(a)->setObjectName(name);
    return a;
  };
  add("AdvToolBarButton1", "Open", "open");
  add("AdvToolBarButton2", "Save", "save");
  add("AdvToolBarButton3", "Save As", "saveas");
  add("AdvToolBarButton7", "Print", "print");
  // The sidebar toggle is added but hidden, so it keeps its place among the buttons without
  // showing.
  add("AdvToolBarButton4", "Show/Hide Sidebar", "sidebar")->setVisible(false);
  AdvToolBar1->addSeparator();
  add("AdvToolBarButton8", "Select All", "selectall");
  add("AdvToolBarButton9", "Unselect All", "unselectall");
  AdvToolBar1->addSeparator();
  add("AdvToolBarButton5", "Arrow", "arrow", ToolGroup1)->setChecked(true);
  add("AdvToolBarButton6", "Select", "select", ToolGroup1);
  add("AdvToolBarButton10", "Select Circle", "selectcircle", ToolGroup1);
  AdvToolBar1->addSeparator();
  // Autofit is checkable outside any group, so it toggles on its own; it starts on.
  QAction* autofit = add("AutofitButton1", "Autofit Images", "autofit");
  autofit->setCheckable(true);
  autofit->setChecked(true);
  AdvToolBar1->addSeparator();
  add("AdvToolBarButton11", "Add Clipart", "clipart", ObjectGroup1);
  add("AdvToolBarButton12", "Add Text", "text", ObjectGroup1);
}

// Builds a side bar 209 pixels wide holding a four-page pager. Page indexes 0 to 3 follow
// pageCaptions, GroupBars and AdvOfficePages.
void TMainForm1::BuildSideBar() {
  AdvPanel1 = new QWidget(this);
  AdvPanel1->setObjectName("AdvPanel1");
  AdvPanel1->setFixedWidth(209);
  auto* layout = new QVBoxLayout(AdvPanel1);
  layout->setContentsMargins(0, 0, 0, 0);
  AdvOfficePager1 = new QTabWidget(AdvPanel1);
  AdvOfficePager1->setObjectName("AdvOfficePager1");
  AdvOfficePager1->setDocumentMode(true);
  AdvOfficePager1->setUsesScrollButtons(false);
  layout->addWidget(AdvOfficePager1);
  const char* pageCaptions[] = {"Edit", "Effects", "Filters", "Add-on"};
  for (int i = 0; i < 4; ++i) {
    // The bar is made without a parent; addTab reparents it to the pager.
    GroupBars[i] = new TGroupBar(QString("GroupBar%1").arg(i + 1));
    AdvOfficePages[i] = GroupBars[i];
    // The page and its group bar are one widget: the page is what the pager shows.
    AdvOfficePager1->addTab(GroupBars[i], pageCaptions[i]);
  }
  // Creates a group on the given page and sends every group's ItemClicked to the one
  // SideBarItemClicked slot.
  auto group = [&](int page, const QString& name, const QString& caption) {
    auto* g = new TSideBarGroup(name, caption);
    GroupBars[page]->AddGroup(g);
    connect(g, &TSideBarGroup::ItemClicked, this, &TMainForm1::SideBarItemClicked);
    return g;
  };
  // Each item runs the handler of its command, bound here by member pointer.
  using H = void (TMainForm1::*)();
  struct Item {
    const char* caption;
    H handler;
  };
  auto fill = [this](TSideBarGroup* g, std::initializer_list<Item> items) {
    // The lambda copies the member pointer, so it stays valid after the initializer list is gone.
    // Calling it runs that handler on this window.
    for (const Item& item : items) g->AddItem(item.caption, [this, h = item.handler] { (this->*h)(); });
  };
  EffectsGroup1 = group(0, "EffectsGroup1", "Basic");
  fill(EffectsGroup1, {{"Auto Crop", &TMainForm1::AutoCrop1Click}, {"Crop", &TMainForm1::Crop1Click},
                       {"Rotate", &TMainForm1::Rotate1Click}, {"Resize", &TMainForm1::Resize1Click},
                       {"Canvas Size", &TMainForm1::CanvasSize1Click}, {"Flip", &TMainForm1::Flip1Click},
                       {"Mirror", &TMainForm1::Mirror1Click}, {"Red-Eye Removal", &TMainForm1::RedEyeRemoval1Click},
                       {"Saturation", &TMainForm1::Saturation1Click}});
  EffectsGroup2 = group(0, "EffectsGroup2", "Adjustments");
  fill(EffectsGroup2, {{"Adjust Temperature", &TMainForm1::AdjustTemperature1Click},
                       {"Auto White Balance", &TMainForm1::AutoWhiteBalance1Click},
                       {"Contrast", &TMainForm1::Contrast1Click},
                       {"Gamma Correction", &TMainForm1::GammaCorrection1Click},
                       {"Auto Sharp", &TMainForm1::AutoSharp1Click}, {"Sharpen", &TMainForm1::Sharpen1Click}});
  EffectsGroup3 = group(0, "EffectsGroup3", "Advanced");
  fill(EffectsGroup3, {{"Add Light", &TMainForm1::AddLight1Click}, {"Grayscale", &TMainForm1::GreyScale1Click},
                       {"Adjust Tint", &TMainForm1::Tint1Click}, {"Negative", &TMainForm1::Negative1Click}});

  DecorateGroup1 = group(1, "DecorateGroup1", "Graphics");
  fill(DecorateGroup1, {{"Add Custom Frame..", &TMainForm1::DecorateGroup1Items0Click},
                        {"Artistic", &TMainForm1::Artistic1Click}, {"Film", &TMainForm1::DecorateGroup1Items3Click},
                        {"Frames && Borders", &TMainForm1::DecorateGroup1Items8Click},
                        {"Inner Shadow", &TMainForm1::InnerShadow1Click},
                        {"Objects", &TMainForm1::DecorateGroup1Items6Click}, {"Shadow", &TMainForm1::Shadow1Click},
                        {"Texture", &TMainForm1::DecorateGroup1Items5Click},
                        {"Toned", &TMainForm1::DecorateGroup1Items4Click}});
  // The hidden "Item9" .. "Item18" are the first ten add-ons.
  for (int k = 0; k < 10; ++k)
    DecorateGroup1->AddItem(QString("Item%1").arg(9 + k), [this, k] { AddonGroup1ItemClick(k); }, false);
  DecorateGroup2 = group(1, "DecorateGroup2", "Effects");
  fill(DecorateGroup2, {{"Lens", &TMainForm1::Lens1Click}, {"Light Effects", &TMainForm1::LightEffects1Click},
                        {"Page Curl", &TMainForm1::PageCurl1Click}, {"Reflection", &TMainForm1::reflection1Click},
                        {"Tiles", &TMainForm1::Tiles1Click}, {"Wave", &TMainForm1::Wave1Click},
                        {"Misc", &TMainForm1::DecorateGroup2Items6Click}});

  FilterGroup1 = group(2, "FilterGroup1", "Filters");
  fill(FilterGroup1, {{"Blur", &TMainForm1::Blur1Click}, {"Dilate", &TMainForm1::dilate1Click},
                      {"Edge Detect", &TMainForm1::EdgeDetect1Click}, {"Emboss", &TMainForm1::Emboss1Click},
                      {"Erode", &TMainForm1::Erode1Click}, {"High Pass", &TMainForm1::HighPass1Click},
                      {"Low Pass", &TMainForm1::LowPass1Click}, {"Motion Blur", &TMainForm1::MotionBlur1Click},
                      {"Sepia", &TMainForm1::Sepia1Click}, {"Unsharp Mask", &TMainForm1::UnsharpMask1Click},
                      {"Wallis", &TMainForm1::Wallis1Click}, {"Weave", &TMainForm1::Weave1Click}});

  // These 21 items pass indexes 0 to 20 to AddonGroup1ItemClick. DecorateGroup1's extra items pass
  // 0 to 9, so the first ten add-ons can be reached from both groups.
  AddonGroup1 = group(3, "AddonGroup1", "Frames & Objects");
  for (int k = 0; k < 21; ++k)
    AddonGroup1->AddItem(QString("Item%1").arg(k + 1), [this, k] { AddonGroup1ItemClick(k); }, false);
  AddonGroup2 = group(3, "AddonGroup2", "Effects");
  AddonGroup3 = group(3, "AddonGroup3", "Others");
  // Their twenty items do nothing.
  for (int i = 1; i <= 10; ++i) {
    // A null handler, so clicking these items runs no command of this window.
    AddonGroup2->AddItem(QString("Item%1").arg(i), nullptr, false);
    AddonGroup3->AddItem(QString("Item%1").arg(i), nullptr, false);
  }
  // Both groups are hidden whole, so the Add-on page shows only AddonGroup1.
  AddonGroup2->setVisible(false);
  AddonGroup3->setVisible(false);
}

// Must run after BuildSideBar, because AdvPanel1 goes into this row. The row holds the side bar
// and AdvPanel2, which stacks the strip, the view and a 40 pixel button band.
void TMainForm1::BuildClientArea() {
  auto* central = new QWidget(this);
  central->setObjectName("CentralArea");
  auto* row = new QHBoxLayout(central);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(AdvPanel1);

  AdvPanel2 = new QWidget(central);
  AdvPanel2->setObjectName("AdvPanel2");
  // Stretch 1 gives the picture column all the width the side bar leaves.
  row->addWidget(AdvPanel2, 1);
  auto* column = new QVBoxLayout(AdvPanel2);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  ImageMView1 = new TImageMView(AdvPanel2);
  ImageMView1->SetThumbWidth(130);
  ImageMView1->SetThumbHeight(90);
  ImageMView1->SetBorders(4, 4, 4);
  ImageMView1->SetBackground(palette().color(QPalette::Button));
  // The design height shows one row of cells over this style's scroll bar and the bevel.
  ImageMView1->setFixedHeight(ImageMView1->RowHeight());
  // The strip stays hidden until ShowStrip reveals it; HideThumbs1Execute hides and clears it
  // again.
  ImageMView1->setVisible(false);
  column->addWidget(ImageMView1);

  ImageView1 = new TImageView(AdvPanel2);
  ImageView1->SetBackgroundColor(clAppWorkSpace);
  ImageView1->ZoomFilter = rfFastLinear;
  // Stretch 1 gives the view all the height the strip and the button band leave.
  column->addWidget(ImageView1, 1);

  // Panel1 is a child of the view, not an item of the column layout, so it lies over the picture.
  // Panel1Resize places its three children by hand, and MenuOnOff1Execute hides it once a picture
  // is loaded.
  Panel1 = new QWidget(ImageView1);
  Panel1->setObjectName("Panel1");
  Label1 = new QLabel("Click on", Panel1);
  Label1->setObjectName("Label1");
  Image2 = new QToolButton(Panel1);
  Image2->setObjectName("Image2");
  Image2->setIcon(ToolIcon("open"));
  Image2->setIconSize(QSize(32, 32));
  Image2->setAutoRaise(true);
  Image2->setCursor(Qt::PointingHandCursor);
  Image2->setToolTip("Open");
  Label2 = new QLabel("to open and start editing your picture.", Panel1);
  Label2->setObjectName("Label2");
  // Word wrap lets Panel1Resize take a wrapped height from heightForWidth when the text gets less
  // than its one-line width.
  Label2->setWordWrap(true);
  for (QLabel* l : {Label1, Label2}) {
    QFont f = l->font();
    // Scales the label font by 1.25, so 9 pt becomes 11.25 pt. adjustSize then resizes the label
    // to the larger text.
    f.setPointSizeF(f.pointSizeF() * 1.25);
    l->setFont(f);
    l->adjustSize();
  }
  Image2->adjustSize();
  // Events of the view, of Panel1, of AdvPanel2 and of status panel 3 all pass first through this
  // window's eventFilter.
  ImageView1->installEventFilter(this);
  Panel1->installEventFilter(this);

  AdvPanel3 = new QWidget(AdvPanel2);
  AdvPanel3->setObjectName("AdvPanel3");
  AdvPanel3->setFixedHeight(40);
  column->addWidget(AdvPanel3);
  // Every button starts 70 by 28 at x 0 and y 6 in the band. FormResize then sets their left edges
  // to h − 97, h − 25 and h + 47, where h is half the panel width, leaving 2 pixel gaps. For
  // example, h = 400 gives 303, 375 and 447.
  auto glow = [&](const QString& name, const QString& caption, const QString& icon) {
    auto* b = new QPushButton(ToolIcon(icon), caption, AdvPanel3);
    b->setObjectName(name);
    b->setGeometry(0, 6, 70, 28);
    // The buttons start disabled. MenuOnOff1Execute disables them again whenever no picture is
    // loaded.
    b->setEnabled(false);
    return b;
  };
  AdvGlowButton1 = glow("AdvGlowButton1", "Undo", "undo");
  AdvGlowButton2 = glow("AdvGlowButton2", "Redo", "redo");
  AdvGlowButton3 = glow("AdvGlowButton3", "Original", "original");
  AdvPanel2->installEventFilter(this);

  // The window takes ownership of the central widget and the whole tree under it.
  setCentralWidget(central);
}

// Builds five label panels with a sunken divider after each of the first four. Panel widths are
// 300, 170, 70 and 26 pixels; a width of 0 leaves panel 4 unfixed, and stretch 1 makes it fill the
// rest.
void TMainForm1::BuildStatusBar() {
  AdvOfficeStatusBar1 = new QStatusBar(this);
  AdvOfficeStatusBar1->setObjectName("AdvOfficeStatusBar1");
  AdvOfficeStatusBar1->setSizeGripEnabled(false);
  AdvOfficeStatusBar1->setStyleSheet("QStatusBar::item { border: none; }");
  setStatusBar(AdvOfficeStatusBar1);
  // Panels 1 and 2 hold the size and DPI text written by AddStatusBarInfo1Execute. StatusText and
  // SetStatusText reach them through at(), which checks the index.
  const int widths[] = {300, 170, 70, 26, 0};
  for (int i = 0; i < 5; ++i) {
    auto* label = new QLabel(AdvOfficeStatusBar1);
    label->setObjectName(QString("StatusPanel%1").arg(i));
    if (widths[i]) label->setFixedWidth(widths[i]);
    label->setContentsMargins(6, 0, 6, 0);
    StatusPanels[i] = label;
    // Only the last panel gets stretch 1, so extra width goes to it alone.
    AdvOfficeStatusBar1->addWidget(label, i == 4 ? 1 : 0);
    if (i < 4) {
      // A divider drawn by the style itself, so it shows on every palette.
      auto* divider = new QFrame(AdvOfficeStatusBar1);
      divider->setObjectName(QString("StatusDivider%1").arg(i));
      divider->setFrameShape(QFrame::VLine);
      divider->setFrameShadow(QFrame::Sunken);
      AdvOfficeStatusBar1->addWidget(divider);
    }
  }
  // Panel 3 shows an icon with a pointing cursor instead of text. Clicks on it reach this window
  // through the event filter installed below.
  StatusPanels[3]->setPixmap(ToolPixmap("social", 16));
  StatusPanels[3]->setAlignment(Qt::AlignCenter);
  StatusPanels[3]->setCursor(Qt::PointingHandCursor);
  StatusPanels[3]->setToolTip("Pictavo on the web");
  StatusPanels[3]->installEventFilter(this);
  // Panel 4 is aligned right and centred vertically within the width it stretches to.
  StatusPanels[4]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}
