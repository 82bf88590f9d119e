// The settings file's parser on arbitrary bytes: what it reads must survive being written and
// read again, and an entry it accepts must read back as written, before and after that trip.
// A hash index that lost a section or key, or a write that landed in the wrong block, shows
// as a trap.
#include <cstddef>
#include <cstdint>

#include "inifile.h"

namespace {

// Every section's keys and values as the file answers them, in its order.
QStringList Answers(const TIniFile& ini) {
  QStringList all;
  for (const QString& section : ini.Sections()) {
    all << "[" + section + "]";
    for (const QString& key : ini.Keys(section)) all << key + "=" + ini.ReadString(section, key);
  }
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  TIniFile ini;
  ini.Parse(bytes);
  TIniFile again;
  again.Parse(ini.Bytes());
  if (Answers(again) != Answers(ini) || again.Bytes() != ini.Bytes()) __builtin_trap();

  // An entry taken from the input's last line: section, key and value split at its first two
  // bars. Whatever the write accepts must read back as written, also once the file is
  // written out and read in again.
  const QList<QByteArray> parts = bytes.mid(bytes.lastIndexOf('\n') + 1).split('|');
  if (parts.size() < 3) return 0;
  const QString section = QString::fromUtf8(parts[0]), key = QString::fromUtf8(parts[1]),
                value = QString::fromUtf8(parts[2]);
  if (!ini.WriteString(section, key, value)) return 0;
  if (ini.ReadString(section, key, "\x01") != value) __builtin_trap();
  TIniFile written;
  written.Parse(ini.Bytes());
  if (written.ReadString(section, key, "\x01") != value) __builtin_trap();
  ini.DeleteKey(section, key);
  if (ini.ValueExists(section, key)) __builtin_trap();
  return 0;
}
