// The program's own icons and cursors, drawn at run time so that they scale cleanly.
#pragma once

#include <QCursor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// Names: "open", "save", "saveas", "print", "sidebar", "selectall", "unselectall", "arrow",
// "select", "selectcircle", "autofit", "clipart", "text", "undo", "redo", "original",
// "social", "info", "app". An unknown name gives an empty icon.
QIcon ToolIcon(const QString& name);
QPixmap ToolPixmap(const QString& name, int size);
// Cursor 1: the cross-hair of the selection tools.
QCursor SelectCursor();
