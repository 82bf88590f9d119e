// Special folders and path helpers. Paths use "/" and folder paths end in "/".
#pragma once

#include <QString>

enum TSpecialFolder {
  sfAppData,     // per-user data: $XDG_DATA_HOME, else ~/.local/share
  sfMyPictures,  // the user's pictures folder
};

// The folder's path ending in "/", or empty text when the system cannot give it.
QString GetSpecialFolderPath(TSpecialFolder folder);
// A private folder of this user under the temporary folder, for a run that has no home to
// keep its data in; empty when none can be made.
QString FallbackDataFolder();
// True when the path names a folder of this user's, not a link, that nobody else may write.
bool IsPrivateFolder(const QString& path);
// A private folder (this user's, mode 0700) of that name under the temporary folder, made when
// missing; when the name is taken by anything else, a fresh folder of that name and a random
// end. Empty when none can be made.
QString PrivateTempFolder(const QString& name);
// The name of this user's own folder under the temporary folder, where the program keeps its
// temporary files.
QString OwnTempFolderName();
// "/" appended when the text is non-empty and lacks it.
QString IncludeTrailingSlash(const QString& path);
// True when the text names an existing folder by an absolute path.
bool IsExistingFolder(const QString& path);
// The folder of the running program, ending in "/".
QString ProgramFolderPath();
