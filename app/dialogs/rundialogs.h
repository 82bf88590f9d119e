// Opening the geometry dialogs from the image commands: each shows its dialog modally and
// returns true when the user confirmed it and the picture changed.
#pragma once

class TMainForm1;

bool RunResizeDialog(TMainForm1& main);
bool RunRotateDialog(TMainForm1& main);
bool RunCanvasSizeDialog(TMainForm1& main);
