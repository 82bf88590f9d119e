// Builds the main window's widgets. Items whose commands come with later work are present
// (so menus and side bar read as the finished program) but run nothing yet.
#include <QAction>
#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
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
#include "view/imageview.h"

QAction* TMainForm1::AddItem(QMenu* menu, const QString& name, const QString& caption, const QKeySequence& shortcut) {
  auto* a = new QAction(caption, this);
  a->setObjectName(name);
  if (!shortcut.isEmpty()) a->setShortcut(shortcut);
  menu->addAction(a);
  return a;
}

QMenu* TMainForm1::AddMenu(QMenu* parent, const QString& name, const QString& caption) {
  QMenu* m = parent ? parent->addMenu(caption) : AdvMainMenu1->addMenu(caption);
  m->setObjectName(name);
  m->menuAction()->setObjectName(name);
  return m;
}

void TMainForm1::BuildMenus() {
  AdvMainMenu1 = menuBar();
  AdvMainMenu1->setObjectName("AdvMainMenu1");

  File1 = AddMenu(nullptr, "File1", "&File");
  AddItem(File1, "Open1", "&Open...", QKeySequence(Qt::CTRL | Qt::Key_O))->setIcon(ToolIcon("open"));
  QMenu* recent = AddMenu(File1, "OpenRecent1", "Open &Recent");
  AddItem(recent, "NoRecentItems1", "<No Recent Items>")->setEnabled(false);
  for (int i = 1; i <= 6; ++i) AddItem(recent, QString("RecentItem%1").arg(i), QString("&%1").arg(i))->setVisible(false);
  QMenu* import = AddMenu(File1, "Import1", "&Import");
  AddItem(import, "WAIN1", "&TWAIN Scanner");
  AddItem(import, "DigitalCamera1", "&WIA Scanner / Camera");
  AddItem(File1, "Close1", "&Close", QKeySequence(Qt::CTRL | Qt::Key_F4));
  File1->addSeparator();
  AddItem(File1, "save1", "&Save", QKeySequence(Qt::CTRL | Qt::Key_S))->setIcon(ToolIcon("save"));
  AddItem(File1, "SaveAs1", "Save &As...")->setIcon(ToolIcon("saveas"));
  QMenu* exportTo = AddMenu(File1, "ExportTo1", "&Export To");
  AddItem(exportTo, "AdobePDF1", "Adobe &PDF");
  AddItem(exportTo, "AdobePostScript1", "Adobe &Post Script");
  File1->addSeparator();
  AddItem(File1, "PageSetup1", "Page Set&up...")->setVisible(false);
  AddItem(File1, "Print1", "&Print...", QKeySequence(Qt::CTRL | Qt::Key_P))->setIcon(ToolIcon("print"));
  File1->addSeparator();
  AddItem(File1, "ProgramOptions2", "O&ptions...");
  File1->addSeparator();
  AddItem(File1, "exit1", "E&xit");

  Edit1 = AddMenu(nullptr, "Edit1", "&Edit");
  AddItem(Edit1, "Undo1", "&Undo", QKeySequence(Qt::CTRL | Qt::Key_Z))->setIcon(ToolIcon("undo"));
  AddItem(Edit1, "Redo1", "&Redo", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z))->setIcon(ToolIcon("redo"));
  Edit1->addSeparator();
  AddItem(Edit1, "Cut1", "Cu&t", QKeySequence(Qt::CTRL | Qt::Key_X));
  AddItem(Edit1, "Copy1", "&Copy", QKeySequence(Qt::CTRL | Qt::Key_C));
  AddItem(Edit1, "Paste1", "&Paste", QKeySequence(Qt::CTRL | Qt::Key_V));
  AddItem(Edit1, "Clear1", "C&lear", QKeySequence(Qt::Key_Delete));
  AddItem(Edit1, "EmptyClipboard1", "E&mpty Clipboard");
  Edit1->addSeparator();
  AddItem(Edit1, "SelectAll1", "Select &All", QKeySequence(Qt::CTRL | Qt::Key_A))->setIcon(ToolIcon("selectall"));
  AddItem(Edit1, "UnselectAll1", "Un&select All", QKeySequence(Qt::CTRL | Qt::Key_U))->setIcon(ToolIcon("unselectall"));

  Image1 = AddMenu(nullptr, "Image1", "&Image");
  AddItem(Image1, "AutoCrop1", "&Auto Crop");
  AddItem(Image1, "Crop1", "&Crop");
  Image1->addSeparator();
  AddItem(Image1, "Rotate1", "&Rotate");
  AddItem(Image1, "Flip1", "&Flip");
  AddItem(Image1, "Mirror1", "&Mirror");
  Image1->addSeparator();
  AddItem(Image1, "Resize1", "R&esize");
  AddItem(Image1, "CanvasSize1", "Canvas &Size");

  Colors1 = AddMenu(nullptr, "Colors1", "&Colors");
  AddItem(Colors1, "AdjustTemperature1", "&Temperature");
  AddItem(Colors1, "AutoWhiteBalance1", "Auto &White Balance");
  AddItem(Colors1, "Contrast1", "&Contrast");
  AddItem(Colors1, "GammaCorrection1", "&Gamma Correction");
  AddItem(Colors1, "Saturation1", "Sa&turation");
  AddItem(Colors1, "Tint1", "T&int");
  Colors1->addSeparator();
  AddItem(Colors1, "AutoSharp1", "Auto S&harp");
  AddItem(Colors1, "Sharpen1", "&Sharpen");
  Colors1->addSeparator();
  AddItem(Colors1, "AddLight1", "Add &Light");
  AddItem(Colors1, "GreyScale1", "&Grey Scale");
  AddItem(Colors1, "Negative1", "&Negative");
  Colors1->addSeparator();
  AddItem(Colors1, "RedEyeRemoval1", "R&ed-Eye Removal");
  QMenu* noise = AddMenu(Colors1, "RemoveNoise1", "&Remove Noise");
  AddItem(noise, "DeinterlaceMerge1", "Deinterlace &Merge");
  AddItem(noise, "DeinterlaceDiscard1", "Deinterlace &Discard");

  Filter1 = AddMenu(nullptr, "Filter1", "F&ilter");
  AddItem(Filter1, "Blur1", "&Blur");
  AddItem(Filter1, "dilate1", "&Dilate");
  AddItem(Filter1, "EdgeDetect1", "&Edge Detect");
  AddItem(Filter1, "Emboss1", "E&mboss");
  AddItem(Filter1, "Erode1", "E&rode");
  AddItem(Filter1, "HighPass1", "&High Pass");
  AddItem(Filter1, "LowPass1", "&Low Pass");
  AddItem(Filter1, "MotionBlur1", "M&otion Blur");
  AddItem(Filter1, "Sepia1", "&Sepia");
  AddItem(Filter1, "UnsharpMask1", "&Unsharp Mask");
  AddItem(Filter1, "Wallis1", "W&allis");
  AddItem(Filter1, "Weave1", "&Weave");

  Effects1 = AddMenu(nullptr, "Effects1", "Effec&ts");
  AddItem(Effects1, "Artistic1", "&Artistic");
  AddItem(Effects1, "film1", "&Film");
  AddItem(Effects1, "Frames1", "Fra&mes");
  AddItem(Effects1, "InnerShadow1", "&Inner Shadow");
  AddItem(Effects1, "Objects1", "&Objects");
  AddItem(Effects1, "Shadow1", "&Shadow");
  AddItem(Effects1, "Texture1", "&Texture");
  AddItem(Effects1, "Toned1", "To&ned");
  Effects1->addSeparator();
  AddItem(Effects1, "Lens1", "&Lens");
  AddItem(Effects1, "LightEffects1", "Li&ght Effects");
  AddItem(Effects1, "PageCurl1", "&Page Curl");
  AddItem(Effects1, "reflection1", "&Reflection");
  AddItem(Effects1, "Tiles1", "Til&es");
  AddItem(Effects1, "Wave1", "&Wave");
  AddItem(Effects1, "Misc1", "Mis&c");

  View1 = AddMenu(nullptr, "View1", "&View");
  AddItem(View1, "FullScreen1", "&Full Screen", QKeySequence(Qt::Key_F12));
  View1->addSeparator();
  AddItem(View1, "Zoomin1", "Zoom &In", QKeySequence(Qt::KeypadModifier | Qt::Key_Plus));
  AddItem(View1, "ZoomOut1", "Zoom &Out", QKeySequence(Qt::KeypadModifier | Qt::Key_Minus));
  QMenu* zoomTo = AddMenu(View1, "ZoomTo1", "Zoom &To");
  AddItem(zoomTo, "N252", "&25%");
  AddItem(zoomTo, "N502", "&50%");
  AddItem(zoomTo, "N751", "&75%");
  AddItem(zoomTo, "N1002", "&100%");
  AddItem(zoomTo, "N1501", "15&0%");
  AddItem(zoomTo, "N3002", "&300%");
  AddItem(View1, "FitToScreen1", "Fit To &Screen", QKeySequence(Qt::CTRL | Qt::Key_0));
  View1->addSeparator();
  AddItem(View1, "HideMenu1", "&Hide Menu", QKeySequence(Qt::Key_F11));
  AddItem(View1, "ShowHideSidebar1", "Show/Hide Side&bar")->setVisible(false);

  Help1 = AddMenu(nullptr, "Help1", "&Help");
  AddItem(Help1, "Help2", "&Help...", QKeySequence(Qt::Key_F1));
  AddItem(Help1, "WatchHowToMovies1", "Watch How-To &Movies");
  AddItem(Help1, "ContactUs1", "&Contact Us...");
  AddItem(Help1, "QuenburySoftwareOnline1", "&Pictavo Online");
  Help1->addSeparator();
  AddItem(Help1, "About1", "&About");
}

void TMainForm1::BuildToolBar() {
  AdvToolBar1 = new QToolBar("Tools", this);
  AdvToolBar1->setObjectName("AdvToolBar1");
  AdvToolBar1->setMovable(false);
  AdvToolBar1->setIconSize(QSize(24, 24));
  AdvToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
  addToolBar(Qt::TopToolBarArea, AdvToolBar1);
  ToolGroup1 = new QActionGroup(this);
  ToolGroup1->setObjectName("ToolGroup1");
  ToolGroup1->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
  ObjectGroup1 = new QActionGroup(this);
  ObjectGroup1->setObjectName("ObjectGroup1");
  ObjectGroup1->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);

  auto add = [&](const QString& name, const QString& hint, const QString& icon, QActionGroup* group = nullptr) {
    auto* a = new QAction(ToolIcon(icon), hint, this);
    a->setObjectName(name);
    a->setToolTip(hint);
    if (group) {
      a->setCheckable(true);
      group->addAction(a);
    }
    AdvToolBar1->addAction(a);
    AdvToolBar1->widgetForAction(a)->setObjectName(name);
    return a;
  };
  add("AdvToolBarButton1", "Open", "open");
  add("AdvToolBarButton2", "Save", "save");
  add("AdvToolBarButton3", "Save As", "saveas");
  add("AdvToolBarButton7", "Print", "print");
  add("AdvToolBarButton4", "Show/Hide Sidebar", "sidebar")->setVisible(false);
  AdvToolBar1->addSeparator();
  add("AdvToolBarButton8", "Select All", "selectall");
  add("AdvToolBarButton9", "Unselect All", "unselectall");
  AdvToolBar1->addSeparator();
  add("AdvToolBarButton5", "Arrow", "arrow", ToolGroup1)->setChecked(true);
  add("AdvToolBarButton6", "Select", "select", ToolGroup1);
  add("AdvToolBarButton10", "Select Circle", "selectcircle", ToolGroup1);
  AdvToolBar1->addSeparator();
  QAction* autofit = add("AutofitButton1", "Autofit Images", "autofit");
  autofit->setCheckable(true);
  autofit->setChecked(true);
  AdvToolBar1->addSeparator();
  add("AdvToolBarButton11", "Add Clipart", "clipart", ObjectGroup1);
  add("AdvToolBarButton12", "Add Text", "text", ObjectGroup1);
}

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
    GroupBars[i] = new TGroupBar(QString("GroupBar%1").arg(i + 1));
    AdvOfficePages[i] = GroupBars[i];
    // The page and its group bar are one widget: the page is what the pager shows.
    AdvOfficePager1->addTab(GroupBars[i], pageCaptions[i]);
  }
  auto group = [&](int page, const QString& name, const QString& caption) {
    auto* g = new TSideBarGroup(name, caption);
    GroupBars[page]->AddGroup(g);
    connect(g, &TSideBarGroup::ItemClicked, this, &TMainForm1::SideBarItemClicked);
    return g;
  };
  EffectsGroup1 = group(0, "EffectsGroup1", "Basic");
  for (auto [caption, command] : {std::pair{"Auto Crop", "AutoCrop1"}, {"Crop", "Crop1"}, {"Rotate", "Rotate1"},
                                  {"Resize", "Resize1"}, {"Canvas Size", "CanvasSize1"}, {"Flip", "Flip1"},
                                  {"Mirror", "Mirror1"}, {"Red-Eye Removal", "RedEyeRemoval1"},
                                  {"Saturation", "Saturation1"}})
    EffectsGroup1->AddItem(caption, command);
  EffectsGroup2 = group(0, "EffectsGroup2", "Adjustments");
  for (auto [caption, command] :
       {std::pair{"Adjust Temperature", "AdjustTemperature1"}, {"Auto White Balance", "AutoWhiteBalance1"},
        {"Contrast", "Contrast1"}, {"Gamma Correction", "GammaCorrection1"}, {"Auto Sharp", "AutoSharp1"},
        {"Sharpen", "Sharpen1"}})
    EffectsGroup2->AddItem(caption, command);
  EffectsGroup3 = group(0, "EffectsGroup3", "Advanced");
  for (auto [caption, command] : {std::pair{"Add Light", "AddLight1"}, {"Grayscale", "GreyScale1"},
                                  {"Adjust Tint", "Tint1"}, {"Negative", "Negative1"}})
    EffectsGroup3->AddItem(caption, command);

  DecorateGroup1 = group(1, "DecorateGroup1", "Graphics");
  // The custom frame has no menu item; its command arrives with the decorations.
  for (auto [caption, command] : {std::pair{"Add Custom Frame..", ""}, {"Artistic", "Artistic1"}, {"Film", "film1"},
                                  {"Frames && Borders", "Frames1"}, {"Inner Shadow", "InnerShadow1"},
                                  {"Objects", "Objects1"}, {"Shadow", "Shadow1"}, {"Texture", "Texture1"},
                                  {"Toned", "Toned1"}})
    DecorateGroup1->AddItem(caption, command);
  for (int i = 9; i <= 18; ++i) DecorateGroup1->AddItem(QString("Item%1").arg(i), QString(), false);
  DecorateGroup2 = group(1, "DecorateGroup2", "Effects");
  for (auto [caption, command] : {std::pair{"Lens", "Lens1"}, {"Light Effects", "LightEffects1"},
                                  {"Page Curl", "PageCurl1"}, {"Reflection", "reflection1"}, {"Tiles", "Tiles1"},
                                  {"Wave", "Wave1"}, {"Misc", "Misc1"}})
    DecorateGroup2->AddItem(caption, command);

  FilterGroup1 = group(2, "FilterGroup1", "Filters");
  for (auto [caption, command] :
       {std::pair{"Blur", "Blur1"}, {"Dilate", "dilate1"}, {"Edge Detect", "EdgeDetect1"}, {"Emboss", "Emboss1"},
        {"Erode", "Erode1"}, {"High Pass", "HighPass1"}, {"Low Pass", "LowPass1"}, {"Motion Blur", "MotionBlur1"},
        {"Sepia", "Sepia1"}, {"Unsharp Mask", "UnsharpMask1"}, {"Wallis", "Wallis1"}, {"Weave", "Weave1"}})
    FilterGroup1->AddItem(caption, command);

  AddonGroup1 = group(3, "AddonGroup1", "Frames & Objects");
  for (int i = 1; i <= 21; ++i) AddonGroup1->AddItem(QString("Item%1").arg(i), QString(), false);
  AddonGroup2 = group(3, "AddonGroup2", "Effects");
  AddonGroup3 = group(3, "AddonGroup3", "Others");
  for (int i = 1; i <= 10; ++i) {
    AddonGroup2->AddItem(QString("Item%1").arg(i), QString(), false);
    AddonGroup3->AddItem(QString("Item%1").arg(i), QString(), false);
  }
  AddonGroup2->setVisible(false);
  AddonGroup3->setVisible(false);
}

void TMainForm1::BuildClientArea() {
  auto* central = new QWidget(this);
  central->setObjectName("CentralArea");
  auto* row = new QHBoxLayout(central);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(AdvPanel1);

  AdvPanel2 = new QWidget(central);
  AdvPanel2->setObjectName("AdvPanel2");
  row->addWidget(AdvPanel2, 1);
  auto* column = new QVBoxLayout(AdvPanel2);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  ImageMView1 = new QListWidget(AdvPanel2);
  ImageMView1->setObjectName("ImageMView1");
  ImageMView1->setViewMode(QListView::IconMode);
  ImageMView1->setFlow(QListView::LeftToRight);
  ImageMView1->setWrapping(false);
  ImageMView1->setIconSize(QSize(130, 90));
  ImageMView1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  ImageMView1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ImageMView1->setFixedHeight(101);
  ImageMView1->setVisible(false);
  column->addWidget(ImageMView1);

  ImageView1 = new TImageView(AdvPanel2);
  ImageView1->SetBackgroundColor(clAppWorkSpace);
  ImageView1->ZoomFilter = rfFastLinear;
  column->addWidget(ImageView1, 1);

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
  for (QLabel* l : {Label1, Label2}) {
    QFont f = l->font();
    f.setPointSizeF(f.pointSizeF() * 1.25);
    l->setFont(f);
    l->adjustSize();
  }
  Image2->adjustSize();
  ImageView1->installEventFilter(this);
  Panel1->installEventFilter(this);

  AdvPanel3 = new QWidget(AdvPanel2);
  AdvPanel3->setObjectName("AdvPanel3");
  AdvPanel3->setFixedHeight(40);
  column->addWidget(AdvPanel3);
  auto glow = [&](const QString& name, const QString& caption, const QString& icon) {
    auto* b = new QPushButton(ToolIcon(icon), caption, AdvPanel3);
    b->setObjectName(name);
    b->setGeometry(0, 6, 70, 28);
    b->setEnabled(false);
    return b;
  };
  AdvGlowButton1 = glow("AdvGlowButton1", "Undo", "undo");
  AdvGlowButton2 = glow("AdvGlowButton2", "Redo", "redo");
  AdvGlowButton3 = glow("AdvGlowButton3", "Original", "original");
  AdvPanel2->installEventFilter(this);

  setCentralWidget(central);
}

void TMainForm1::BuildStatusBar() {
  AdvOfficeStatusBar1 = new QStatusBar(this);
  AdvOfficeStatusBar1->setObjectName("AdvOfficeStatusBar1");
  AdvOfficeStatusBar1->setSizeGripEnabled(false);
  AdvOfficeStatusBar1->setStyleSheet("QStatusBar { border-top: 1px solid #c4cede; } QStatusBar::item { border: none; }");
  setStatusBar(AdvOfficeStatusBar1);
  const int widths[] = {300, 170, 70, 26, 0};
  for (int i = 0; i < 5; ++i) {
    auto* label = new QLabel(AdvOfficeStatusBar1);
    label->setObjectName(QString("StatusPanel%1").arg(i));
    if (widths[i]) label->setFixedWidth(widths[i]);
    if (i < 4) label->setStyleSheet("QLabel { border-right: 1px solid #c4cede; padding: 0 6px; }");
    StatusPanels[i] = label;
    AdvOfficeStatusBar1->addWidget(label, i == 4 ? 1 : 0);
  }
  StatusPanels[3]->setPixmap(ToolPixmap("social", 16));
  StatusPanels[3]->setAlignment(Qt::AlignCenter);
  StatusPanels[3]->setCursor(Qt::PointingHandCursor);
  StatusPanels[3]->setToolTip("Pictavo on the web");
  StatusPanels[3]->installEventFilter(this);
  StatusPanels[4]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}
