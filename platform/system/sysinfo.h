// Small questions to the operating system: temporary files, file and disk sizes, locale.
#pragma once

#include <QString>

class QRegularExpression;
#include <cstdint>

// Makes a new, empty file (mode 0600, unpredictable name: the prefix and six letters or digits)
// in this user's own folder under the system's temporary folder, holds a lock on it for the
// rest of the run and returns its path; empty text when none could be made.
QString GetTempFileNameWithPrefix(const QString& prefix);
// Removes the files of GetTempFileNameWithPrefix's making (in our own folder only, this prefix)
// that no running program holds any more; they were left by runs that were killed. Returns
// the count.
int RemoveStaleTempFiles(const QString& prefix);
// Removes this user's regular files in folder whose whole name matches and that no running
// program holds a lock on: what a killed run of ours left. Links and others' files stay.
int RemoveStaleFiles(const QString& folder, const QRegularExpression& names);
// The file's size in bytes, -1 when the path names no file.
std::int64_t GetFileSizeBytes(const QString& path);
// True when the filesystem that holds the path (or its nearest existing parent; the root for
// an empty path) has at least `bytes` free for the user, and also when its free space cannot
// be read.
bool HasFreeDiskSpace(const QString& path, std::int64_t bytes);
// True when the system locale does not measure in metric units.
bool IsNonMetricLocale();
