// File helpers of the file commands: a copy that never leaves a partial file under its target
// name (nor under any other), the clean-up after killed runs, and recent-file captions
// shortened in the middle.
#pragma once

#include <QString>

#include "io/safesave.h"

class QFontMetrics;

// Copies source over target through a temporary file beside the target, synced before it is
// renamed into place: target is either its old self or a whole copy. False on any failure,
// and then no temporary file is left behind.
bool CopyFileSafely(const QString& source, const QString& target);
// The copy's first half: the whole copy in a pending file of `folder` (it takes a name only
// when placed, and a kill meanwhile leaves nothing); false on failure (nothing stays then).
bool CopyToPending(const QString& source, const QString& folder, pictavo::io::TPendingFile& copy);
// Removes what runs of ours that were killed left in the data folder and its Backup folder:
// the pending files nobody holds, and the named temporaries of earlier versions. The count.
int RemoveStaleDataFiles(const QString& dataFolder);
// The path as it fits `width` pixels: whole when it fits, else folders from the middle give
// way to "...", keeping the first folder and as much of the end as fits; a file name that
// alone is too long loses its end to "...".
QString ShortenPathMiddle(const QString& path, const QFontMetrics& metrics, int width);
