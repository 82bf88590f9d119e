#include "helpviewer.h"

#include <QFileInfo>

bool ShowHelpTopic(QWidget*, const QString& helpFile, const QString&) { return QFileInfo::exists(helpFile); }
