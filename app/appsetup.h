// What the program sets on its application object before the main window is made; the GUI
// tests run the same, so that they see the captions and style the user sees.
#pragma once

class QApplication;

void SetUpApplication(QApplication& app);
