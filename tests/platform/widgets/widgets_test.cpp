#include <gtest/gtest.h>

#include "system/systemui.h"
#include "../view/testapp.h"
#include "widgets/colorselect.h"
#include "widgets/fontcombobox.h"

TEST(Widgets, FaceListColourListsAndStandIns) {
  TestApp();
  TFontComboBox faces;
  EXPECT_GT(faces.count(), 0);
  // An empty or unknown face is in no list.
  EXPECT_FALSE(faces.SetFontName(""));
  EXPECT_FALSE(faces.SetFontName("No Such Face 123"));
  if (faces.findText("Liberation Sans") >= 0) {
    ASSERT_TRUE(faces.SetFontName("Arial"));
    EXPECT_EQ(faces.currentText(), "Liberation Sans");
    EXPECT_EQ(faces.FontName(), "Arial");
    // Picking another face forgets the asked one.
    faces.setCurrentIndex(faces.currentIndex() == 0 ? 1 : 0);
    EXPECT_NE(faces.FontName(), "Arial");
  }
  TColorSelect select;
  EXPECT_EQ(select.itemText(0), "Automatic");
  EXPECT_EQ(select.SelectedColor(), TColor(0));
  // One Automatic entry, then the fixed colours, then one trailing Custom Colors... entry.
  EXPECT_EQ(select.count(), 1 + TColorSelect::kFixedColors + 1);
  EXPECT_EQ(select.itemText(select.count() - 1), "Custom Colors...");
  select.SetSelectedColor(0x123456);
  EXPECT_EQ(select.SelectedColor(), TColor(0x123456));
  TColorEdit named;
  ASSERT_EQ(named.count(), 20);
  EXPECT_EQ(named.itemText(0), "clBlack");
  EXPECT_EQ(named.itemText(15), "clWhite");
  EXPECT_EQ(named.itemText(19), "clMedGray");
  EXPECT_TRUE(named.SetSelectedColor(0xF0CAA6));  // clSkyBlue
  EXPECT_EQ(named.currentText(), "clSkyBlue");
  EXPECT_FALSE(named.SetSelectedColor(0x010203));
}


TEST(Widgets, CustomColourComesFromTheColourDialog) {
  TestApp();
  TScriptedSystemUi ui;
  TColorSelect select;
  // 1 is a sentinel that no colour emitted here equals, so any change shows that SelectColor
  // fired.
  TColor heard = 1;
  QObject::connect(&select, &TColorSelect::SelectColor, [&](TColor c) { heard = c; });
  ui.colors.push_back(QColor(1, 2, 3));
  emit select.activated(select.count() - 1);
  // 1 | 2 << 8 | 3 << 16 is 0x030201: the dialog's red lands in the low byte and blue in the
  // third.
  EXPECT_EQ(heard, TColor(1 | 2 << 8 | 3 << 16));
  // Cancelled: the colour stays and nobody hears a choice.
  heard = 1;
  // No colour is queued any more, so this second dialog is the cancelled one.
  emit select.activated(select.count() - 1);
  EXPECT_EQ(select.SelectedColor(), TColor(1 | 2 << 8 | 3 << 16));
  EXPECT_EQ(heard, TColor(1));
  EXPECT_EQ(ui.colorDialogs, 2);
}
