/*
 * Drives the main form's view commands on a loaded 400×300 picture through actions, key events and
 * click handlers, while the test UI records help calls, messages, opened links and about boxes.
 * Each test starts from AppTest's set-up with a fresh form and picture and reads the zoom back
 * from ImageView1. The zoom step is set only by GetZoomValueExecute, so the zoom tests call it
 * before stepping. Modal windows are answered inside WhenModalShows callbacks while they are up,
 * so the checks after a trigger see the window already closed.
 */
#include <QAction>
#include <QKeyEvent>
#include <QMenuBar>

#include "apptest.h"
#include "dialogs/fullscreen.h"

namespace {
class ViewCommands : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    MakeForm();
    LoadPicture(400, 300);
  }
  // Zoom is in percent; the N1002 preset gives 100.
  void Zoom(double z) { form->ImageView1->SetZoom(z); }
  double Z() const { return form->ImageView1->Zoom(); }
};
}  // namespace

TEST_F(ViewCommands, ZoomStepFollowsTheZoomAfterALoad) {
  // The step falls with the zoom: 80 and up gives 25, 60 up to 80 gives 20 (79.9 → 20), 50 up to
  // 60 gives 15, 40 up to 50 gives 10, and below 40 gives 5.
  const std::pair<double, int> cases[] = {{100, 25}, {80, 25}, {79.9, 20}, {60, 20}, {59, 15},
                                          {50, 15},  {45, 10}, {40, 10},   {39, 5},  {1, 5}};
  for (auto [zoom, step] : cases) {
    Zoom(zoom);
    form->GetZoomValueExecute();
    EXPECT_EQ(ZoomStep, step) << zoom;
  }
  // Zooming afterwards does not change the step.
  form->Action("N3002")->trigger();
  EXPECT_EQ(ZoomStep, 5);
}

TEST_F(ViewCommands, ZoomInAndOutStopAtTheirLimits) {
  Zoom(100);
  form->GetZoomValueExecute();
  // With a step of 25, zoom goes 100 → 125 → 150.
  form->Action("Zoomin1")->trigger();
  EXPECT_EQ(Z(), 125);
  form->Action("Zoomin1")->trigger();
  EXPECT_EQ(Z(), 150);
  // 475 + 25 lands on the 500 ceiling, and a further zoom in stays there.
  Zoom(475);
  form->Zoomin1Click();
  EXPECT_EQ(Z(), 500);
  form->Zoomin1Click();
  EXPECT_EQ(Z(), 500);

  Zoom(45);
  form->GetZoomValueExecute();
  EXPECT_EQ(ZoomStep, 10);
  Zoom(5);
  // 5 − 10 would fall below 1, so the zoom is held at 1.
  form->Action("ZoomOut1")->trigger();
  EXPECT_EQ(Z(), 1);
  form->ZoomOut1Click();
  EXPECT_EQ(Z(), 1);
  form->Zoomin1Click();  // from exactly 1 the step itself, not 1 + step
  EXPECT_EQ(Z(), 10);
  Zoom(12.5);
  form->Zoomin1Click();  // 22.5 rounds to even
  EXPECT_EQ(Z(), 22);
}

TEST_F(ViewCommands, PresetsAndFit) {
  const std::pair<const char*, double> presets[] = {{"N252", 25}, {"N502", 50},   {"N751", 75},
                                                    {"N1002", 100}, {"N1501", 150}, {"N3002", 300}};
  for (auto [name, zoom] : presets) {
    // Each preset sets its own fixed zoom, whatever the zoom was before.
    form->Action(name)->trigger();
    EXPECT_EQ(Z(), zoom) << name;
  }
  // The view is made smaller than the picture, so Fit must shrink the picture below the 300 left
  // by the last preset.
  form->ImageView1->resize(300, 200);
  form->Action("FitToScreen1")->trigger();
  // Fit works on the room the view has without scroll bars.
  const QSize area = form->ImageView1->contentsRect().size();
  // Half a pixel is allowed for rounding of the fitted size.
  EXPECT_LE(400 * Z() / 100, area.width() + 0.5);
  EXPECT_LE(300 * Z() / 100, area.height() + 0.5);
  EXPECT_LT(Z(), 300);
}

TEST_F(ViewCommands, F11HidesTheMenuBarAndBringsItBack) {
  TMainForm1& f = *form;
  f.Action("HideMenu1")->trigger();
  // Detaching hides the bar and takes the menu's actions off the form, so their shortcuts stop
  // working.
  EXPECT_FALSE(f.MenuAttached());
  EXPECT_TRUE(f.AdvMainMenu1->isHidden());
  EXPECT_FALSE(f.actions().contains(f.Action("Undo1")));  // no menu key works while detached
  QKeyEvent f11(QEvent::KeyPress, Qt::Key_F11, Qt::NoModifier);
  // Sent to the form itself while detached, F11 brings the bar back.
  QApplication::sendEvent(&f, &f11);
  EXPECT_TRUE(f.MenuAttached());
  EXPECT_FALSE(f.AdvMainMenu1->isHidden());
  EXPECT_TRUE(f.actions().contains(f.Action("Undo1")));
  EXPECT_EQ(f.Action("HideMenu1")->shortcut(), QKeySequence(Qt::Key_F11));
  EXPECT_TRUE(f.Action("HideMenu1")->isEnabled());
  // F11 with the bar attached is the menu item's own key, not the window's.
  QApplication::sendEvent(&f, &f11);
  EXPECT_TRUE(f.MenuAttached());
}

TEST_F(ViewCommands, FullScreenShowsACopyAndEscReturns) {
  TMainForm1& f = *form;
  EXPECT_EQ(f.Action("FullScreen1")->shortcut(), QKeySequence(Qt::Key_F12));
  int width = 0;
  TColor background = 0;
  bool escaped = false;
  const TColorBGR before = f.ImageView1->PictureBitmap()->RGBPixel(5, 5);
  // Width and background are read inside the callback, the copy is painted white, and Esc closes
  // the window.
  WhenModalShows<TFullScreenForm1>([&](TFullScreenForm1* full) {
    width = full->View()->PictureBitmap()->Width();
    background = full->View()->BackgroundColor();
    EXPECT_EQ(full->windowTitle(), "Full Screen");
    full->View()->PictureBitmap()->FillAll(255);  // the main picture must not follow
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(full, &esc);
    escaped = true;
  });
  f.Action("FullScreen1")->trigger();
  ASSERT_TRUE(escaped);
  // The copy was full width on a black background, and the main picture kept its width and its
  // pixel at (5, 5).
  EXPECT_EQ(width, 400);
  EXPECT_EQ(background, clBlack);
  EXPECT_EQ(f.ImageView1->PictureBitmap()->Width(), 400);
  EXPECT_EQ(f.ImageView1->PictureBitmap()->RGBPixel(5, 5), before);
}

// F12 opens the window on its press; its release then lands in the new window and must not
// close it. A release closes the window only after a press that the window saw.
TEST_F(ViewCommands, OnlyAReleaseWhosePressTheWindowSawClosesTheFullScreenWindow) {
  bool openAfterRelease = false, openAfterRepeat = false, closedByPress = false;
  WhenModalShows<TFullScreenForm1>([&](TFullScreenForm1* full) {
    QWidget* view = full->View()->viewport();
    // First a release with no press seen by the window, as left over from the F12 that opened it.
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_F12, Qt::NoModifier);
    QApplication::sendEvent(view, &up);
    openAfterRelease = full->isVisible();
    // The last argument marks the press as an auto-repeat, which must not close the window either.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_F12, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(view, &repeat);
    openAfterRepeat = full->isVisible();
    // A fresh, non-repeated press is expected to close the window.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_F12, Qt::NoModifier);
    QApplication::sendEvent(view, &down);
    closedByPress = !full->isVisible();
    // The window is rejected only if still open, so a failed check does not leave the modal loop
    // running.
    if (full->isVisible()) full->reject();
  });
  form->FullScreen1Click();
  EXPECT_TRUE(openAfterRelease);
  EXPECT_TRUE(openAfterRepeat);
  EXPECT_TRUE(closedByPress);
}

TEST_F(ViewCommands, KeypadPlusAndMinusZoomAndShowReadableKeys) {
  TMainForm1& f = *form;
  // The menu texts name the keypad keys as "Num +" and "Num -".
  EXPECT_TRUE(f.Action("Zoomin1")->text().endsWith("\tNum +"));
  EXPECT_TRUE(f.Action("ZoomOut1")->text().endsWith("\tNum -"));
  Zoom(100);
  f.GetZoomValueExecute();
  auto press = [&](int key, Qt::KeyboardModifiers mods) {
    // The key's text goes with the event, as a real key press would carry it.
    QKeyEvent e(QEvent::KeyPress, key, mods, key == Qt::Key_Plus ? "+" : "-");
    QApplication::sendEvent(f.ImageView1->viewport(), &e);
  };
  // Starting from 100 with a step of 25: plus gives 125 and two minuses give 75.
  press(Qt::Key_Plus, Qt::KeypadModifier);
  EXPECT_EQ(Z(), 125);
  press(Qt::Key_Minus, Qt::KeypadModifier);
  press(Qt::Key_Minus, Qt::KeypadModifier);
  EXPECT_EQ(Z(), 75);
  press(Qt::Key_Plus, Qt::NoModifier);  // the main keyboard's + is no zoom key
  // Ctrl with keypad plus is no zoom key either.
  press(Qt::Key_Plus, Qt::KeypadModifier | Qt::ControlModifier);
  EXPECT_EQ(Z(), 75);
  f.HideMenu1Click();  // with the menu bar detached no menu key works
  press(Qt::Key_Plus, Qt::KeypadModifier);
  EXPECT_EQ(Z(), 75);
  // Attached again, keypad plus works: 75 + 25 = 100.
  f.HideMenu1Click();
  press(Qt::Key_Plus, Qt::KeypadModifier);
  EXPECT_EQ(Z(), 100);
}

TEST_F(ViewCommands, HelpOpensAtTheStartAndAtTheSelectionTopic) {
  // Help2 opens help.chm from ProgramFolder with no topic.
  form->Action("Help2")->trigger();
  ASSERT_EQ(ui->helpCalls.size(), 1u);
  EXPECT_EQ(ui->helpCalls[0].file, ProgramFolder + "help.chm");
  EXPECT_EQ(ui->helpCalls[0].topic, "");

  form->AskForSelectionHelp();  // answered No
  // One Yes/No information question and no help call when No is the answer.
  ASSERT_EQ(ui->messages.size(), 1u);
  EXPECT_EQ(ui->messages[0].text, "You need to select a region first. Do you want help on how to select region?");
  EXPECT_EQ(ui->messages[0].kind, mkInformation);
  EXPECT_EQ(ui->messages[0].buttons, mbYesNo);
  EXPECT_EQ(ui->helpCalls.size(), 1u);

  // The queued Yes answer makes the second call open the selection topic.
  ui->answers.push_back(mrYes);
  form->AskForSelectionHelp();
  ASSERT_EQ(ui->helpCalls.size(), 2u);
  EXPECT_EQ(ui->helpCalls[1].topic, "::/Selection.htm");
  EXPECT_EQ(ui->helpCalls[1].file, HelpFileName);
}

TEST_F(ViewCommands, WebLinksAndTheirFailure) {
  const std::pair<const char*, QString*> links[] = {{"QuenburySoftwareOnline1", &HomePageAddress},
                                                     {"ContactUs1", &ContactPageAddress},
                                                     {"WatchHowToMovies1", &HowToMoviesAddress}};
  for (auto [item, address] : links) {
    form->Action(item)->trigger();
    // Each web item opens its own address.
    EXPECT_EQ(ui->openedUrls.back(), *address) << item;
  }
  EXPECT_TRUE(ui->messages.empty());
  // When the browser cannot be opened, one OK error names the address to enter by hand.
  ui->openUrlSucceeds = false;
  form->Action("ContactUs1")->trigger();
  ASSERT_EQ(ui->messages.size(), 1u);
  EXPECT_EQ(ui->messages[0].text, "Unable to open your web browser, please open your web browser and enter \"" +
                                       ContactPageAddress + "\" in the addressbar.");
  EXPECT_EQ(ui->messages[0].kind, mkError);
  EXPECT_EQ(ui->messages[0].buttons, mbOK);
}

TEST_F(ViewCommands, AboutBoxText) {
  form->Action("About1")->trigger();
  ASSERT_EQ(ui->aboutBoxes.size(), 1u);
  const QStringList box = ui->aboutBoxes[0];
  // The box has seven parts: title, program name, a version line with the build, and text that
  // includes the home page address.
  ASSERT_EQ(box.size(), 7);
  EXPECT_EQ(box[0], "About");
  EXPECT_EQ(box[1], "Pictavo");
  EXPECT_TRUE(box[2].startsWith("Version: "));
  EXPECT_TRUE(box[2].contains(" Build: "));
  EXPECT_TRUE(box[3].contains(HomePageAddress));
  // Its link takes the road of every web link: a browser that fails is reported.
  ASSERT_EQ(ui->aboutLinks.size(), 1u);
  ui->openUrlSucceeds = false;
  // The recorded link handler is called directly, as a click on the link would call it.
  ui->aboutLinks[0](HomePageAddress);
  EXPECT_EQ(ui->openedUrls.back(), HomePageAddress);
  ASSERT_EQ(ui->messages.size(), 1u);
  EXPECT_EQ(ui->messages[0].text, "Unable to open your web browser, please open your web browser and enter \"" +
                                       HomePageAddress + "\" in the addressbar.");
}
