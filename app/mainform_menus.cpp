// The menu bar, built from one table: each row gives the item's menu, object name, text, key,
// handler and the rule that says when it is shown and enabled. The few rows without a handler
// are items that do nothing in this program: Page Setup, Copy, Paste and Empty Clipboard stay
// hidden, and "<No Recent Items>" is never enabled.
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>

#include "appicons.h"
#include "clipartform.h"
#include "view/imageview.h"
#include "mainform.h"
#include "strip/stripsteps.h"
#include "view/imagemview.h"

namespace {
using Handler = void (TMainForm1::*)();

// BuildMenus turns each rule into state: Hidden makes the action invisible, Disabled disables it,
// Picture and PictureMenu put it on the lists that SetMenuState toggles, OffMenu takes it out of
// its menu, and Always leaves it as made.
enum class Rule {
  Always,         // shown and enabled
  Picture,        // enabled in the picture-loaded state only
  PictureMenu,    // a menu shown in the picture-loaded state only
  Hidden,         // never shown (its key still works)
  OffMenu,        // not in the menu at all; its key works on the window
  Disabled,       // shown, never enabled
};

// A row is a submenu when submenu is true, a separator when name is nullptr, and a plain action
// otherwise. Its menu must name a submenu row that comes earlier in the table, because BuildMenus
// looks the parent up by name at the moment it reaches the row.
struct Row {
  const char* menu;  // object name of the menu it goes in; nullptr for the menu bar
  const char* name;  // object name; nullptr for a separator
  const char* text;
  // Empty text gives no shortcut. "Num+" and "Num-" go to keypadActions_ instead of setShortcut,
  // and any other text is parsed as a portable key sequence.
  const char* key = "";      // portable key text; "Num+" and "Num-" are the keypad's keys
  Handler handler = nullptr;
  Rule rule = Rule::Always;
  const char* icon = nullptr;
  // For a submenu row the key, handler and icon are not read; only its text, name and rule are
  // used.
  bool submenu = false;
};

// Named so that table rows end in kMenu rather than a bare true, which reads as "this row opens a
// menu".
constexpr bool kMenu = true;

// Mnemonics are unique in each menu, except where the commands' own texts clash: Colors has
// "&Temperature" with "Sa&turation" and "&Gamma Correction" with "&Grey Scale"; pressing the
// letter then moves between the two items.
const Row kMenuTable[] = {
    {nullptr, "File1", "&File", "", nullptr, Rule::Always, nullptr, kMenu},
    {"File1", "Open1", "&Open...", "Ctrl+O", &TMainForm1::Open1Click, Rule::Always, "open"},
    {"File1", "OpenRecent1", "Open &Recent", "", nullptr, Rule::Always, nullptr, kMenu},
    {"OpenRecent1", "NoRecentItems1", "<No Recent Items>", "", nullptr, Rule::Disabled},
    {"OpenRecent1", "RecentItem1", "&1", "", &TMainForm1::RecentItem1Click, Rule::Hidden},
    {"OpenRecent1", "RecentItem2", "&2", "", &TMainForm1::RecentItem2Click, Rule::Hidden},
    {"OpenRecent1", "RecentItem3", "&3", "", &TMainForm1::RecentItem3Click, Rule::Hidden},
    {"OpenRecent1", "RecentItem4", "&4", "", &TMainForm1::RecentItem4Click, Rule::Hidden},
    {"OpenRecent1", "RecentItem5", "&5", "", &TMainForm1::RecentItem5Click, Rule::Hidden},
    {"OpenRecent1", "RecentItem6", "&6", "", &TMainForm1::RecentItem6Click, Rule::Hidden},
    {"File1", "Import1", "&Import", "", nullptr, Rule::Always, nullptr, kMenu},
    {"Import1", "WAIN1", "&TWAIN Scanner", "", &TMainForm1::WAIN1Click},
    {"Import1", "DigitalCamera1", "&WIA Scanner / Camera", "", &TMainForm1::DigitalCamera1Click},
    {"File1", "Close1", "&Close", "Ctrl+F4", &TMainForm1::Close1Click, Rule::Picture},
    {"File1", nullptr, "-"},
    {"File1", "save1", "&Save", "Ctrl+S", &TMainForm1::save1Click, Rule::Picture, "save"},
    {"File1", "SaveAs1", "Save &As...", "", &TMainForm1::SaveAs1Click, Rule::Picture, "saveas"},
    {"File1", "ExportTo1", "&Export To", "", nullptr, Rule::Picture, nullptr, kMenu},
    {"ExportTo1", "AdobePDF1", "Adobe &PDF", "", &TMainForm1::AdobePDF1Click, Rule::Picture},
    {"ExportTo1", "AdobePostScript1", "Adobe Post &Script", "", &TMainForm1::AdobePostScript1Click, Rule::Picture},
    {"File1", nullptr, "-"},
    {"File1", "PageSetup1", "Page Set&up...", "", nullptr, Rule::Hidden},
    {"File1", "Print1", "&Print...", "Ctrl+P", &TMainForm1::Print1Click, Rule::Picture, "print"},
    {"File1", nullptr, "-"},
    {"File1", "ProgramOptions2", "Op&tions...", "", &TMainForm1::ProgramOptions2Click},
    {"File1", nullptr, "-"},
    {"File1", "exit1", "E&xit", "", &TMainForm1::exit1Click},

    {nullptr, "Edit1", "&Edit", "", nullptr, Rule::PictureMenu, nullptr, kMenu},
    {"Edit1", "Undo1", "&Undo", "Ctrl+Z", &TMainForm1::Undo1Click, Rule::Always, "undo"},
    {"Edit1", "Redo1", "&Redo", "Ctrl+Shift+Z", &TMainForm1::Redo1Click, Rule::Always, "redo"},
    {"Edit1", nullptr, "-"},
    {"Edit1", "Cut1", "Cu&t", "Ctrl+X", &TMainForm1::Cut1Click, Rule::OffMenu},
    {"Edit1", "Copy1", "&Copy", "Ctrl+C", nullptr, Rule::Hidden},
    {"Edit1", "Paste1", "&Paste", "Ctrl+V", nullptr, Rule::Hidden},
    {"Edit1", "Clear1", "C&lear", "Del", &TMainForm1::DelKey1Click, Rule::OffMenu},
    {"Edit1", "EmptyClipboard1", "E&mpty Clipboard", "", nullptr, Rule::Hidden},
    {"Edit1", nullptr, "-"},
    {"Edit1", "SelectAll1", "Select &All", "Ctrl+A", &TMainForm1::SelectAll1Click, Rule::Always, "selectall"},
    {"Edit1", "UnselectAll1", "Un&select All", "Ctrl+U", &TMainForm1::UnselectAll1Click, Rule::Always, "unselectall"},

    {nullptr, "Image1", "&Image", "", nullptr, Rule::PictureMenu, nullptr, kMenu},
    {"Image1", "AutoCrop1", "&Auto Crop", "", &TMainForm1::AutoCrop1Click},
    {"Image1", "Crop1", "&Crop", "", &TMainForm1::Crop1Click},
    {"Image1", nullptr, "-"},
    {"Image1", "Rotate1", "&Rotate", "", &TMainForm1::Rotate1Click},
    {"Image1", "Flip1", "&Flip", "", &TMainForm1::Flip1Click},
    {"Image1", "Mirror1", "&Mirror", "", &TMainForm1::Mirror1Click},
    {"Image1", nullptr, "-"},
    {"Image1", "Resize1", "R&esize", "", &TMainForm1::Resize1Click},
    {"Image1", "CanvasSize1", "Canvas &Size", "", &TMainForm1::CanvasSize1Click},

    {nullptr, "Colors1", "&Colors", "", nullptr, Rule::PictureMenu, nullptr, kMenu},
    {"Colors1", "AdjustTemperature1", "&Temperature", "", &TMainForm1::AdjustTemperature1Click},
    {"Colors1", "AutoWhiteBalance1", "Auto &White Balance", "", &TMainForm1::AutoWhiteBalance1Click},
    {"Colors1", "Contrast1", "&Contrast", "", &TMainForm1::Contrast1Click},
    {"Colors1", "GammaCorrection1", "&Gamma Correction", "", &TMainForm1::GammaCorrection1Click},
    {"Colors1", "Saturation1", "Sa&turation", "", &TMainForm1::Saturation1Click},
    {"Colors1", "Tint1", "T&int", "", &TMainForm1::Tint1Click},
    {"Colors1", nullptr, "-"},
    {"Colors1", "AutoSharp1", "Auto S&harp", "", &TMainForm1::AutoSharp1Click},
    {"Colors1", "Sharpen1", "&Sharpen", "", &TMainForm1::Sharpen1Click},
    {"Colors1", nullptr, "-"},
    {"Colors1", "AddLight1", "Add &Light", "", &TMainForm1::AddLight1Click},
    {"Colors1", "GreyScale1", "&Grey Scale", "", &TMainForm1::GreyScale1Click},
    {"Colors1", "Negative1", "&Negative", "", &TMainForm1::Negative1Click},
    {"Colors1", nullptr, "-"},
    {"Colors1", "RedEyeRemoval1", "R&ed-Eye Removal", "", &TMainForm1::RedEyeRemoval1Click},
    {"Colors1", "RemoveNoise1", "&Remove Noise", "", nullptr, Rule::Always, nullptr, kMenu},
    {"RemoveNoise1", "DeinterlaceMerge1", "Deinterlace &Merge", "", &TMainForm1::DeinterlaceMerge1Click},
    {"RemoveNoise1", "DeinterlaceDiscard1", "Deinterlace &Discard", "", &TMainForm1::DeinterlaceDiscard1Click},

    // "&Image" holds I, so the Filter menu takes R.
    {nullptr, "Filter1", "Filte&r", "", nullptr, Rule::PictureMenu, nullptr, kMenu},
    {"Filter1", "Blur1", "&Blur", "", &TMainForm1::Blur1Click},
    {"Filter1", "dilate1", "&Dilate", "", &TMainForm1::dilate1Click},
    {"Filter1", "EdgeDetect1", "&Edge Detect", "", &TMainForm1::EdgeDetect1Click},
    {"Filter1", "Emboss1", "E&mboss", "", &TMainForm1::Emboss1Click},
    {"Filter1", "Erode1", "E&rode", "", &TMainForm1::Erode1Click},
    {"Filter1", "HighPass1", "&High Pass", "", &TMainForm1::HighPass1Click},
    {"Filter1", "LowPass1", "&Low Pass", "", &TMainForm1::LowPass1Click},
    {"Filter1", "MotionBlur1", "M&otion Blur", "", &TMainForm1::MotionBlur1Click},
    {"Filter1", "Sepia1", "&Sepia", "", &TMainForm1::Sepia1Click},
    {"Filter1", "UnsharpMask1", "&Unsharp Mask", "", &TMainForm1::UnsharpMask1Click},
    {"Filter1", "Wallis1", "W&allis", "", &TMainForm1::Wallis1Click},
    {"Filter1", "Weave1", "&Weave", "", &TMainForm1::Weave1Click},

    {nullptr, "Effects1", "Effec&ts", "", nullptr, Rule::PictureMenu, nullptr, kMenu},
    {"Effects1", "Artistic1", "&Artistic", "", &TMainForm1::Artistic1Click},
    {"Effects1", "film1", "&Film", "", &TMainForm1::film1Click},
    {"Effects1", "Frames1", "Fra&mes", "", &TMainForm1::Frames1Click},
    {"Effects1", "InnerShadow1", "&Inner Shadow", "", &TMainForm1::InnerShadow1Click},
    {"Effects1", "Objects1", "&Objects", "", &TMainForm1::Objects1Click},
    {"Effects1", "Shadow1", "&Shadow", "", &TMainForm1::Shadow1Click},
    {"Effects1", "Texture1", "&Texture", "", &TMainForm1::Texture1Click},
    {"Effects1", "Toned1", "To&ned", "", &TMainForm1::Toned1Click},
    {"Effects1", nullptr, "-"},
    {"Effects1", "Lens1", "&Lens", "", &TMainForm1::Lens1Click},
    {"Effects1", "LightEffects1", "Li&ght Effects", "", &TMainForm1::LightEffects1Click},
    {"Effects1", "PageCurl1", "&Page Curl", "", &TMainForm1::PageCurl1Click},
    {"Effects1", "reflection1", "&Reflection", "", &TMainForm1::reflection1Click},
    {"Effects1", "Tiles1", "Til&es", "", &TMainForm1::Tiles1Click},
    {"Effects1", "Wave1", "&Wave", "", &TMainForm1::Wave1Click},
    {"Effects1", "Misc1", "Mis&c", "", &TMainForm1::Misc1Click},

    {nullptr, "View1", "&View", "", nullptr, Rule::Always, nullptr, kMenu},
    {"View1", "FullScreen1", "&Full Screen", "F12", &TMainForm1::FullScreen1Click, Rule::Picture},
    {"View1", nullptr, "-"},
    {"View1", "Zoomin1", "Zoom &In", "Num+", &TMainForm1::Zoomin1Click, Rule::Picture},
    {"View1", "ZoomOut1", "Zoom &Out", "Num-", &TMainForm1::ZoomOut1Click, Rule::Picture},
    {"View1", "ZoomTo1", "Zoom &To", "", nullptr, Rule::Picture, nullptr, kMenu},
    {"ZoomTo1", "N252", "&25%", "", &TMainForm1::N252Click},
    {"ZoomTo1", "N502", "&50%", "", &TMainForm1::N502Click},
    {"ZoomTo1", "N751", "&75%", "", &TMainForm1::N751Click},
    {"ZoomTo1", "N1002", "&100%", "", &TMainForm1::N1002Click},
    {"ZoomTo1", "N1501", "15&0%", "", &TMainForm1::N1501Click},
    {"ZoomTo1", "N3002", "&300%", "", &TMainForm1::N3002Click},
    {"View1", "FitToScreen1", "Fit To &Screen", "Ctrl+0", &TMainForm1::FitToScreen1Click, Rule::Picture},
    {"View1", nullptr, "-"},
    {"View1", "HideMenu1", "&Hide Menu", "F11", &TMainForm1::HideMenu1Click},
    {"View1", "ShowHideSidebar1", "Show/Hide Side&bar", "", &TMainForm1::ToggleSidebar, Rule::Hidden},

    {nullptr, "Help1", "&Help", "", nullptr, Rule::Always, nullptr, kMenu},
    {"Help1", "Help2", "&Help...", "F1", &TMainForm1::Help2Click},
    {"Help1", "WatchHowToMovies1", "Watch How-To &Movies", "", &TMainForm1::WatchHowToMovies1Click},
    {"Help1", "ContactUs1", "&Contact Us...", "", &TMainForm1::ContactUs1Click},
    {"Help1", "QuenburySoftwareOnline1", "&Pictavo Online", "", &TMainForm1::QuenburySoftwareOnline1Click},
    {"Help1", nullptr, "-"},
    {"Help1", "About1", "&About", "", &TMainForm1::About1Click},
};

// Keypad keys as the menu shows them; Qt's own text for them ("Num++") reads badly.
int KeypadKey(const char* key) {
  // Any other text gives 0, which BuildMenus reads as "not a keypad key"; Qt's key codes for plus
  // and minus are nonzero, so the two cases never collide with it.
  if (qstrcmp(key, "Num+") == 0) return Qt::Key_Plus;
  if (qstrcmp(key, "Num-") == 0) return Qt::Key_Minus;
  return 0;
}
}  // namespace

// Walks kMenuTable once, in order, keeping a name-to-menu map. A row can only land in a menu built
// by an earlier row, so moving a submenu row below its children would leave those children without
// a parent.
void TMainForm1::BuildMenus() {
  AdvMainMenu1 = menuBar();
  AdvMainMenu1->setObjectName("AdvMainMenu1");
  QHash<QString, QMenu*> menus;
  for (const Row& row : kMenuTable) {
    // Top-level rows have no menu name and get nullptr here; for a submenu that means it goes on
    // the menu bar itself.
    QMenu* parent = row.menu ? menus.value(row.menu) : nullptr;
    if (!row.name) {
      parent->addSeparator();
      continue;
    }
    QAction* action = nullptr;
    if (row.submenu) {
      // Nested submenus such as Open Recent or Zoom To go into their parent menu; File, Edit and
      // the other top-level ones go onto the bar.
      QMenu* m = parent ? parent->addMenu(row.text) : AdvMainMenu1->addMenu(row.text);
      m->setObjectName(row.name);
      // The rule is applied to the menu's own entry, so a PictureMenu rule on Edit1 hides or shows
      // the whole Edit menu on the bar.
      action = m->menuAction();
      menus.insert(row.name, m);
    } else {
      // Parented to the window, not the menu, so an OffMenu action still exists after it is
      // removed from its menu below.
      action = new QAction(row.text, this);
      // For example, "Zoom &In" with "Num+" becomes the text "Zoom &In\tNum +" with no shortcut
      // set; the key is then matched in KeypadShortcut against Qt::Key_Plus.
      if (const int keypad = KeypadKey(row.key)) {
        // Matched by the window's key filter: a keypad shortcut never matches on X11.
        action->setText(QString(row.text) + '\t' + (keypad == Qt::Key_Plus ? "Num +" : "Num -"));
        keypadActions_.push_back({keypad, action});
      } else if (*row.key) {
        // PortableText parses "Ctrl+Shift+Z" and the like the same way on every system language.
        action->setShortcut(QKeySequence(QString::fromLatin1(row.key), QKeySequence::PortableText));
      }
      if (row.icon) action->setIcon(ToolIcon(row.icon));
      // Rows without a handler, such as Copy or "<No Recent Items>", stay connected to nothing, so
      // triggering them does nothing.
      if (row.handler) connect(action, &QAction::triggered, this, row.handler);
      parent->addAction(action);
    }
    // Set in both branches, so a submenu's QMenu and its menu action carry the same object name.
    action->setObjectName(row.name);
    switch (row.rule) {
      case Rule::Hidden: action->setVisible(false); break;
      case Rule::Disabled: action->setEnabled(false); break;
      case Rule::Picture: pictureItems_.push_back(action); break;
      case Rule::PictureMenu: pictureMenus_.push_back(action); break;
      case Rule::OffMenu:
        // Never shown, yet its key works: it leaves the menu and lives on the window alone
        // (a hidden action would lose its shortcut).
        parent->removeAction(action);
        // Kept only on this list here; removing the action from the menu does not delete it, since
        // the window owns it.
        offMenuActions_.push_back(action);
        break;
      case Rule::Always: break;
    }
  }
  // QHash::value yields nullptr for any name that no submenu row created, so these fields stay
  // null if a row is renamed.
  File1 = menus.value("File1");
  Edit1 = menus.value("Edit1");
  Image1 = menus.value("Image1");
  Colors1 = menus.value("Colors1");
  Filter1 = menus.value("Filter1");
  Effects1 = menus.value("Effects1");
  View1 = menus.value("View1");
  Help1 = menus.value("Help1");
  // Installed on the application, so this window's filter sees key presses aimed at any widget,
  // and KeypadShortcut can pick out the ones that belong to this window.
  qApp->installEventFilter(this);
  // The geometry items open their dialogs.
  SetUpDialogCommands();
}

// Items with Rule::Picture stay in view but turn grey, while whole menus with Rule::PictureMenu
// leave the bar. With pictureLoaded false, Close is greyed and the Edit, Image, Colors, Filter and
// Effects menus disappear, together with their Always items such as Undo.
void TMainForm1::SetMenuState(bool pictureLoaded) {
  for (QAction* a : pictureItems_) a->setEnabled(pictureLoaded);
  for (QAction* a : pictureMenus_) a->setVisible(pictureLoaded);
}

// Returns true only when it triggered an action, meaning the key is used up. The key must carry
// the keypad modifier and nothing else, so Ctrl with keypad plus is refused because Ctrl survives
// the mask. An open popup, such as a menu that is down, keeps its keys, and so does any time the
// menu is not attached.
bool TMainForm1::KeypadShortcut(QObject* watched, QKeyEvent* key) {
  if (!menuAttached_ || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier ||
      !(key->modifiers() & Qt::KeypadModifier) || QApplication::activePopupWidget())
    return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  // Key presses in other top-level windows, such as a dialog the main window opened, are left
  // alone.
  if (!widget || widget->window() != this) return false;
  for (const auto& [k, action] : keypadActions_)
    if (k == key->key() && action->isEnabled()) {
      action->trigger();
      return true;
    }
  return false;
}

// ---- the clip-art window ----

void TMainForm1::SetUpClipartCommand() {
  // The toolbar button's action is looked up by object name and opens the clip-art window.
  connect(Action("AdvToolBarButton11"), &QAction::triggered, this, &TMainForm1::AdvToolBarButton11Click);
}

// Before the window opens, the view returns to selecting objects with the default cursor and the
// Add Text button is unchecked, so that only one tool is shown as active.
void TMainForm1::AdvToolBarButton11Click() {
  ImageView1->viewport()->unsetCursor();
  ImageView1->SetMouseInteractVt(miObjectSelect);
  Action("AdvToolBarButton12")->setChecked(false);
  ShowArrowDown();
  if (!ClipartForm1) {
    // Made once and kept, so its category and folder stay as the user left them.
    ClipartForm1 = new TClipartForm(ImageView1, this);
    // Installed only on creation and kept with the form. It unchecks the clip-art button when the
    // form reports its button going up.
    ClipartForm1->OnButtonUp = [this] { Action("AdvToolBarButton11")->setChecked(false); };
  }
  // Runs modally and blocks until the form closes. The form is not deleted afterwards, so the next
  // click reuses it in the state the user left it.
  ClipartForm1->exec();
}
