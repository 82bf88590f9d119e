// File helpers of the file commands: a copy that never leaves a partial file under its target
// name, and recent-file captions shortened in the middle.
#pragma once

#include <QString>

class QFontMetrics;

// Copies source over target through a temporary file beside the target, synced before it is
// renamed into place: target is either its old self or a whole copy. False on any failure,
// and then no temporary file is left behind.
bool CopyFileSafely(const QString& source, const QString& target);
// The copy's first half: the whole copy in a new temporary file in `folder`; its path, or
// empty text on failure (nothing is left behind then).
QString CopyToTemporary(const QString& source, const QString& folder);
// The path as it fits `width` pixels: whole when it fits, else folders from the middle give
// way to "...", keeping the first folder and as much of the end as fits; a file name that
// alone is too long loses its end to "...".
QString ShortenPathMiddle(const QString& path, const QFontMetrics& metrics, int width);
