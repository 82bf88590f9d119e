// Small questions to the operating system: temporary files, file and disk sizes, locale.
#pragma once

#include <QString>
#include <cstdint>

// Makes a new, empty file (mode 0600, unpredictable name starting with the prefix) in the
// system's temporary folder and returns its path; empty text when none could be made.
QString GetTempFileNameWithPrefix(const QString& prefix);
// Removes the files of GetTempFileNameWithPrefix's making (this user's, this prefix) that no
// running program holds any more; they were left by runs that were killed. Returns the count.
int RemoveStaleTempFiles(const QString& prefix);
// The file's size in bytes, -1 when the path names no file.
std::int64_t GetFileSizeBytes(const QString& path);
// True when the filesystem that holds the path (or its nearest existing parent; the root for
// an empty path) has at least `bytes` free for the user, and also when its free space cannot
// be read.
bool HasFreeDiskSpace(const QString& path, std::int64_t bytes);
// True when the system locale does not measure in metric units.
bool IsNonMetricLocale();
