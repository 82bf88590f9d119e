// The program's own help window, reading the compiled help file.
#pragma once

#include <QString>

class QWidget;

// Opens the help file at its start page (empty topic) or at a topic such as
// "::/Selection.htm". False when the file cannot be read.
bool ShowHelpTopic(QWidget* parent, const QString& helpFile, const QString& topic = QString());
