/*
 * Builds the first-run notice: an icon beside a bold heading, a rich-text message with one link,
 * and an OK button at the bottom right. Link clicks and a plain F1 are passed to the main window
 * when it exists. OK writes "0" under FIRSTRUN / TRUE in the settings file of the data folder,
 * saves that file and accepts the box.
 */
#include "firstruninfo.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "appicons.h"
#include "globals.h"
#include "ini/inifile.h"
#include "mainform.h"

TFirstRunInfo1::TFirstRunInfo1(QWidget* parent) : QDialog(parent) {
  setObjectName("FirstRunInfo1");
  setWindowTitle("First Run Information");
  auto* outer = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  auto* picture = new QLabel(this);
  picture->setObjectName("Image1");
  picture->setPixmap(ToolPixmap("info", 48));
  picture->setAlignment(Qt::AlignTop);
  row->addWidget(picture);
  auto* column = new QVBoxLayout;
  auto* heading = new QLabel("Information", this);
  heading->setObjectName("Label1");
  QFont f = heading->font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 1.4);
  heading->setFont(f);
  column->addWidget(heading);
  TextLabel1 = new QLabel(this);
  TextLabel1->setObjectName("TextLabel1");
  TextLabel1->setWordWrap(true);
  TextLabel1->setTextFormat(Qt::RichText);
  // The address is HTML-escaped before it goes into the href, so a quote or ampersand in it cannot
  // end the attribute or start an entity.
  TextLabel1->setText(QString("<p>Thank you for choosing Pictavo!</p>"
                              "<p>To get started quickly, watch our short how-to movies on the "
                              "<a href=\"%1\">Pictavo web site</a>.</p>"
                              "<p>The documentation opens at any time with <b>F1</b>.</p>"
                              "<p>This notice will not be shown again.</p>")
                          .arg(HowToMoviesAddress.toHtmlEscaped()));
  TextLabel1->setMinimumWidth(340);
  // Each activated link goes to the main window; nothing happens while MainForm1 is null.
  connect(TextLabel1, &QLabel::linkActivated, this, [](const QString& link) {
    if (MainForm1) MainForm1->OpenWebAddress(link);
  });
  column->addWidget(TextLabel1);
  row->addLayout(column, 1);
  outer->addLayout(row);
  Button1 = new QPushButton("OK", this);
  Button1->setObjectName("Button1");
  Button1->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(Button1);
  outer->addLayout(buttons);
  connect(Button1, &QPushButton::clicked, this, &TFirstRunInfo1::Button1Click);
}

// Only F1 with no modifier is taken here. Shift+F1 and every other key, Esc and Enter included,
// get the dialog's usual handling.
void TFirstRunInfo1::keyPressEvent(QKeyEvent* event) {
  // The box itself says the documentation opens at any time with F1.
  if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
    if (MainForm1) MainForm1->Help2Click();
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TFirstRunInfo1::Button1Click() {
  TIniFile ini(DataFolder + "settings.ini");
  // The value is written and saved before accept(), so the file already holds "0" when the box
  // closes.
  ini.WriteString("FIRSTRUN", "TRUE", "0");
  SaveSettingsFile(ini, this);
  accept();
}
