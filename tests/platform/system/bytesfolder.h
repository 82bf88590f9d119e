// A folder whose names are bytes no decoder agrees on (Latin-1 and stray bytes beside their
// UTF-8 look-alikes), made with the system's own calls and none of ours, and a user's hands on
// the program's file dialog over it: clicks, keys and typing by the widgets' object names.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <cstring>
#include <filesystem>
#include <vector>

#include "system/systemui.h"

// The dialog's list, edit and buttons as a user reaches them.
namespace dialoghands {

inline QTreeView* List(QDialog* d) { return d->findChild<QTreeView*>("treeView"); }
inline QLineEdit* NameBox(QDialog* d) { return d->findChild<QLineEdit*>("fileNameEdit"); }
// The names the list shows, top to bottom.
inline QStringList Shown(QDialog* d) {
  QStringList names;
  const QAbstractItemModel* m = List(d)->model();
  for (int r = 0; r < m->rowCount(); ++r) names << m->index(r, 0).data().toString();
  return names;
}
inline QModelIndex Row(QDialog* d, const QString& shown) {
  const QAbstractItemModel* m = List(d)->model();
  for (int r = 0; r < m->rowCount(); ++r)
    if (m->index(r, 0).data().toString() == shown) return m->index(r, 0);
  ADD_FAILURE() << "not listed: " << shown.toStdString() << " in " << Shown(d).join('|').toStdString();
  return QModelIndex();
}
inline QPoint Spot(QDialog* d, const QString& shown) { return List(d)->visualRect(Row(d, shown)).center(); }
inline void Click(QDialog* d, const QString& shown) {
  QTest::mouseClick(List(d)->viewport(), Qt::LeftButton, {}, Spot(d, shown));
}
// As the window system sends a double click: press, release, the double click, release.
inline void DoubleClick(QDialog* d, const QString& shown) {
  QWidget* viewport = List(d)->viewport();
  const QPoint at = Spot(d, shown);
  QTest::mousePress(viewport, Qt::LeftButton, {}, at);
  QTest::mouseRelease(viewport, Qt::LeftButton, {}, at, 1);
  QTest::mouseDClick(viewport, Qt::LeftButton, {}, at, 1);
  QTest::mouseRelease(viewport, Qt::LeftButton, {}, at, 1);
}
// Key by key, each with its text (QTest's own typing knows no letter past ASCII).
inline void Type(QDialog* d, const QString& text) {
  QLineEdit* edit = NameBox(d);
  edit->setFocus();
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Backspace);
  for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
}
// The dialog's own button (Open, Save or Choose), as clicked.
inline void Press(QDialog* d, QDialogButtonBox::StandardButton which) {
  auto* buttons = d->findChild<QDialogButtonBox*>("buttonBox");
  ASSERT_NE(buttons, nullptr);
  QPushButton* button = buttons->button(which);
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(button->isEnabled());
  button->click();
}
// Arrow keys from the top of the list down to the entry, then Return, in the list.
inline void KeyTo(QDialog* d, const QString& shown) {
  QTreeView* list = List(d);
  list->setFocus();
  QTest::keyClick(list, Qt::Key_Home);
  for (int i = 0; i < 50 && list->currentIndex().data().toString() != shown; ++i) QTest::keyClick(list, Qt::Key_Down);
  ASSERT_EQ(list->currentIndex().data().toString(), shown);
  QTest::keyClick(list, Qt::Key_Return);
}
inline QComboBox* LookInBox(QDialog* d) { return d->findChild<QComboBox*>("lookInCombo"); }
inline QString LookIn(QDialog* d) { return LookInBox(d)->currentText(); }

// What the file at the name handed back holds, read through the bytes the name stands for.
inline QByteArray Holding(const QString& name) {
  const int fd = ::open(SystemPath(name).c_str(), O_RDONLY);
  if (fd < 0) return "no such file";
  char buffer[256];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  return QByteArray(buffer, int(std::max<ssize_t>(n, 0)));
}

}  // namespace dialoghands

// The folder, made afresh for each test; each file holds its own name, so that the file reached
// tells which it is.
class BytesFolderTest : public ::testing::Test {
 protected:
  void MakeTree(const std::vector<const char*>& folders, const std::vector<const char*>& files) {
    ASSERT_TRUE(dir_.isValid());
    root_ = dir_.path().toUtf8();
    for (const char* folder : folders) ASSERT_EQ(::mkdir((root_ + '/' + folder).constData(), 0755), 0) << folder;
    for (const char* file : files) {
      const int fd = ::open((root_ + '/' + file).constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
      ASSERT_GE(fd, 0) << file;
      ASSERT_EQ(::write(fd, file, std::strlen(file)), ssize_t(std::strlen(file)));
      ::close(fd);
    }
  }
  // The bytes of a path below the folder, as hex for readable failures.
  QByteArray Hex(const QByteArray& below) const { return (root_ + '/' + below).toHex(); }

  // QTemporaryDir cannot remove what it cannot name.
  void TearDown() override {
    if (!root_.isEmpty()) std::filesystem::remove_all(root_.toStdString());
  }

  QTemporaryDir dir_;
  QByteArray root_;  // the folder's path as bytes
};
