// The desktop save dialog driven as a user would: its type list, the folder and name it opens
// with, the name following a change of type, and what it hands back on Save and on Cancel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include "../view/testapp.h"
#include "modaldialog.h"
#include "system/systemui.h"

namespace {

// The picture types as the main window lists them.
QStringList ElevenTypes() {
  return {"Photoshop Document (*.psd)|*.psd", "Windows Bitmap (*.bmp)|*.bmp",
          "CompuServe GIF (*.gif)|*.gif",     "JPEG Image (*.jpg)|*.jpg",
          "JPEG 2000 (*.jp2)|*.jp2",          "JPEG 2000 Code Stream (*.j2k)|*.j2k",
          "PaintBrush (*.pcx)|*.pcx",         "Portable Network Graphics (*.png)|*.png",
          "Portable Grey Map (*.pgm)|*.pgm",  "Portable Pixel Map (*.ppm)|*.ppm",
          "Targa (*.tga)|*.tga"};
}

const char* const kExtensions[] = {".psd", ".bmp", ".gif", ".jpg", ".jp2", ".j2k",
                                   ".pcx", ".png", ".pgm", ".ppm", ".tga"};

// The main window's answer to a type change: the typed name with the type's extension.
QString ReplaceExtension(const QString& typed, int index) {
  if (index < 1 || index > 11) return QString();
  const qsizetype slash = typed.lastIndexOf('/');
  const qsizetype dot = typed.lastIndexOf('.');
  const QString stem = dot > slash ? typed.left(dot) : typed;
  return stem + kExtensions[index - 1];
}

class DesktopSaveDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    ASSERT_TRUE(dir_.isValid());
    request_.caption = "Save As";
    request_.folder = dir_.path();
    request_.filters = ElevenTypes();
    request_.filterIndex = 4;
    request_.fileName = "holiday.jpg";
    request_.onTypeChange = [this](const QString& typed, int index) {
      hookCalls_ << QString("%1:%2").arg(typed).arg(index);
      return ReplaceExtension(typed, index);
    };
  }

  // Opens the real dialog and runs `act` on it once it shows; any other modal window that
  // comes up meanwhile (an overwrite question) is noted and closed.
  QString Run(const std::function<void(QDialog*)>& act) {
    TDesktopSystemUi ui;
    return RunModalDialog<QDialog, QString>(
        "ApSaveDialog1", [&] { return ui.SaveFileName(nullptr, request_); }, act, otherWindows_);
  }

  static QComboBox* TypeBox(QDialog* d) { return d->findChild<QComboBox*>("fileTypeCombo"); }
  static QLineEdit* NameBox(QDialog* d) { return d->findChild<QLineEdit*>("fileNameEdit"); }
  // As a user picking the type from the list.
  static void ChooseType(QDialog* d, int index1) {
    QComboBox* box = TypeBox(d);
    ASSERT_NE(box, nullptr);
    box->setCurrentIndex(index1 - 1);
    emit box->activated(index1 - 1);
    emit box->textActivated(box->itemText(index1 - 1));
  }
  static void Type(QDialog* d, const QString& name) {
    QLineEdit* edit = NameBox(d);
    ASSERT_NE(edit, nullptr);
    edit->setText(name);
    emit edit->textEdited(name);
  }
  // The Save button, as clicked.
  static void Save(QDialog* d) {
    auto* buttons = d->findChild<QDialogButtonBox*>("buttonBox");
    ASSERT_NE(buttons, nullptr);
    QPushButton* save = buttons->button(QDialogButtonBox::Save);
    if (!save) save = buttons->button(QDialogButtonBox::Open);
    ASSERT_NE(save, nullptr);
    ASSERT_TRUE(save->isEnabled());
    save->click();
  }

  QTemporaryDir dir_;
  TSaveDialogRequest request_;
  QStringList hookCalls_;
  QStringList otherWindows_;
};

TEST_F(DesktopSaveDialog, OpensWithTheRequestsTypesFolderAndName) {
  QStringList shown;
  QString folder, name, chosenType;
  const QString out = Run([&](QDialog* d) {
    QComboBox* types = TypeBox(d);
    ASSERT_NE(types, nullptr);
    for (int i = 0; i < types->count(); ++i) shown << types->itemText(i);
    chosenType = types->currentText();
    folder = d->findChild<QComboBox*>("lookInCombo")->currentData().toString();
    name = NameBox(d)->text();
    d->reject();
  });
  EXPECT_TRUE(out.isEmpty()) << "Cancel hands back no name";
  ASSERT_EQ(shown.size(), 11);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(shown[i], ElevenTypes()[i].section('|', 0, 0)) << i;
  EXPECT_EQ(chosenType, "JPEG Image (*.jpg)");
  EXPECT_EQ(QDir(folder), QDir(dir_.path()));
  EXPECT_EQ(name, "holiday.jpg");
  EXPECT_TRUE(hookCalls_.isEmpty()) << "opening is no type change";
}

TEST_F(DesktopSaveDialog, ChangingTheTypeReplacesTheTypedNamesExtension) {
  struct Case {
    QString typed;
    int from, to;
    QString shown;
  };
  const Case cases[] = {
      {"holiday.jpg", 4, 2, "holiday.bmp"},
      {"holiday", 4, 3, "holiday.gif"},  // no extension: it gets one
      {"holiday.bmp", 2, 8, "holiday.png"},
      {"x.tar.gz", 4, 11, "x.tar.tga"},
  };
  for (const Case& c : cases) {
    hookCalls_.clear();
    request_.filterIndex = c.from;
    QString shown;
    int index = 0;
    const QString out = Run([&](QDialog* d) {
      Type(d, c.typed);
      ChooseType(d, c.to);
      shown = NameBox(d)->text();
      index = TypeBox(d)->currentIndex() + 1;
      Save(d);
    });
    EXPECT_EQ(shown, c.shown) << c.typed.toStdString();
    EXPECT_EQ(index, c.to);
    ASSERT_FALSE(hookCalls_.isEmpty()) << c.typed.toStdString();
    EXPECT_TRUE(hookCalls_.last().endsWith(QString(":%1").arg(c.to))) << hookCalls_.join(' ').toStdString();
    EXPECT_EQ(out, QDir(dir_.path()).filePath(c.shown)) << c.typed.toStdString();
    EXPECT_EQ(request_.filterIndex, c.to) << "the type chosen comes back, from 1";
  }
  EXPECT_TRUE(otherWindows_.isEmpty()) << otherWindows_.join('|').toStdString();
}

TEST_F(DesktopSaveDialog, SaveHandsBackTheNameAsTypedAndTheTypeChosen) {
  {
    QFile existing(dir_.filePath("taken.jpg"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("old");
  }
  struct Case {
    QString typed;
    int type;
    QString returned;
  };
  const Case cases[] = {
      {"holiday", 4, "holiday"},      // no default suffix: the writer completes the name
      {"taken.jpg", 4, "taken.jpg"},  // an existing file: the writer asks, not the dialog
      {"plain", 3, "plain"},
      {"first", 1, "first"},
      {"last", 11, "last"},
  };
  for (const Case& c : cases) {
    request_.filterIndex = 4;
    request_.fileName.clear();
    const QString out = Run([&](QDialog* d) {
      if (c.type != 4) ChooseType(d, c.type);
      Type(d, c.typed);
      Save(d);
    });
    EXPECT_EQ(out, QDir(dir_.path()).filePath(c.returned)) << c.typed.toStdString();
    EXPECT_EQ(request_.filterIndex, c.type) << c.typed.toStdString();
  }
  EXPECT_TRUE(otherWindows_.isEmpty()) << otherWindows_.join('|').toStdString();
  QFile existing(dir_.filePath("taken.jpg"));
  ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
  EXPECT_EQ(existing.readAll(), "old") << "the dialog writes nothing";

  // Cancel, after a type change: nothing comes back and the type asked for stays.
  request_.filterIndex = 4;
  const QString out = Run([&](QDialog* d) {
    ChooseType(d, 2);
    Type(d, "never");
    d->reject();
  });
  EXPECT_TRUE(out.isEmpty());
  EXPECT_EQ(request_.filterIndex, 4);
}

}  // namespace
