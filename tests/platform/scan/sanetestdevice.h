// SANE's own "test" backend as the scanner of the tests: a configuration folder of the test
// program's own, named by SANE_CONFIG_DIR, so no system file is read or changed. The library
// takes the folder's name once per process, so every test rewrites the files in the same folder.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <vector>

inline const QString& SaneTestConfigDir() {
  static QTemporaryDir dir;
  static const QString path = [] {
    qputenv("SANE_CONFIG_DIR", dir.path().toUtf8());
    return dir.path();
  }();
  return path;
}

// Writes dll.conf (the test backend alone) and test.conf: the backend's defaults for a small,
// fast scan, with `extra` lines after them (later lines win). With no devices the backend is
// left out altogether (it cannot be asked for none).
inline bool WriteSaneTestConfig(const QString& extra = QString(), int devices = 2) {
  const QString dir = SaneTestConfigDir();
  QFile dll(dir + "/dll.conf");
  if (!dll.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  dll.write(devices > 0 ? "test\n" : "\n");
  dll.close();
  QFile conf(dir + "/test.conf");
  if (!conf.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const QString text = QString(
                           "number_of_devices %1\n"
                           "mode Gray\n"
                           "depth 8\n"
                           "resolution_min 1.0\nresolution_max 1200.0\nresolution_quant 1.0\n"
                           "resolution 50.0\n"
                           "test-picture \"Color pattern\"\n"
                           "geometry_min 0.0\ngeometry_max 200.0\ngeometry_quant 1.0\n"
                           "tl_x 0.0\ntl_y 0.0\nbr_x 30.0\nbr_y 20.0\n")
                           .arg(std::max(devices, 1)) +
                       extra + "\n";
  conf.write(text.toUtf8());
  return true;
}

// A picture as scanimage (sane-utils, an independent front end) writes it as PNM.
struct TPnmPicture {
  char type = 0;  // '4' bitmap (1 = black), '5' grey, '6' colour
  int width = 0, height = 0, maxval = 1;
  std::vector<std::uint8_t> data;  // as in the file (16-bit samples big-endian)
  int RowBytes() const {
    const int bytesPerSample = maxval > 255 ? 2 : 1;
    return type == '4' ? (width + 7) / 8 : width * bytesPerSample * (type == '6' ? 3 : 1);
  }
  // Sample c of pixel x in row y.
  unsigned Sample(int x, int y, int c = 0) const {
    const std::uint8_t* row = data.data() + std::size_t(y) * RowBytes();
    if (type == '4') return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    const int channels = type == '6' ? 3 : 1;
    const std::size_t i = std::size_t(x) * channels + c;
    return maxval > 255 ? (unsigned(row[2 * i]) << 8) | row[2 * i + 1] : row[i];
  }
};

inline bool ParsePnm(const QByteArray& bytes, TPnmPicture& out) {
  int pos = 0;
  auto token = [&]() -> QByteArray {
    for (;;) {
      while (pos < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[pos]))) ++pos;
      if (pos < bytes.size() && bytes[pos] == '#') {
        while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
        continue;
      }
      break;
    }
    const int start = pos;
    while (pos < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[pos]))) ++pos;
    return bytes.mid(start, pos - start);
  };
  const QByteArray magic = token();
  if (magic.size() != 2 || magic[0] != 'P' || (magic[1] != '4' && magic[1] != '5' && magic[1] != '6')) return false;
  out.type = magic[1];
  out.width = token().toInt();
  out.height = token().toInt();
  out.maxval = out.type == '4' ? 1 : token().toInt();
  ++pos;  // the one white-space character before the samples
  const qsizetype need = qsizetype(out.RowBytes()) * out.height;
  if (out.width <= 0 || out.height <= 0 || bytes.size() - pos < need) return false;
  out.data.assign(bytes.begin() + pos, bytes.begin() + pos + need);
  return true;
}

// Scans with scanimage from the test configuration, with its own command-line options.
inline bool ScanWithScanimage(const QString& device, const QStringList& options, TPnmPicture& out) {
  const QString tool = QStandardPaths::findExecutable("scanimage");
  if (tool.isEmpty()) return false;
  // The test backend's own thread handling can wedge a front end now and then at the end of a
  // scan; scanimage has nothing against it, so a run that hangs is tried again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    QProcess p;
    p.start(tool, QStringList{"-d", device, "--format=pnm"} + options);
    if (!p.waitForFinished(5000)) {
      p.kill();
      p.waitForFinished(1000);
      continue;
    }
    return p.exitCode() == 0 && ParsePnm(p.readAllStandardOutput(), out);
  }
  return false;
}
