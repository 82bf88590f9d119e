// Scanners and cameras through SANE: the devices there are, and a scan from one of them into
// an image bitmap. Every call into the library is made under one lock, because the library
// keeps process-wide state; a scan is meant to run off the GUI thread (see TScanJob).
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "core/iebitmap.h"

struct TScanDevice {
  QString name;  // what opens the device
  QString vendor, model, type;
  // "vendor model (name)", or the name alone when the device tells nothing else.
  QString Label() const;
};

enum TScanColorMode { scmDeviceDefault, scmColor, scmGray, scmLineart };

struct TScanSettings {
  TScanColorMode mode = scmColor;
  // Bits per sample (1, 8, 16); 0 keeps the device's own choice (lineart asks for 1 itself).
  int depth = 0;
  // Dots per inch; 0 keeps the device's own. An unsupported value takes the nearest one.
  double resolution = 0;
};

enum TScanStatus { ssOk, ssCancelled, ssNoDevice, ssFailed };

struct TScanResult {
  TScanStatus status = ssFailed;
  QString error;  // the library's reason, for failures
  std::unique_ptr<TIEBitmap> picture;  // only with ssOk
  double dpiX = 0, dpiY = 0;           // 0 when the device does not say
};

// One frame as the device describes it, without the library's types.
enum TScanFrameKind { sfGray, sfRGB, sfRed, sfGreen, sfBlue };
struct TScanFrame {
  TScanFrameKind kind = sfGray;
  int depth = 8;
  int width = 0;       // pixels per line
  int height = 0;      // lines actually received
  int bytesPerLine = 0;
  std::vector<std::uint8_t> data;  // height * bytesPerLine
};

// Builds the picture of a scan from its frames: one grey or colour frame, or a red, a green
// and a blue frame (three-pass devices, in any order). Lineart (grey, 1 bit) becomes ie1g,
// grey 8/16 bit ie8g/ieGray16, colour 8 bit (and the eight-colour 1 bit) ie24RGB, colour 16 bit
// ieRGB48. Null, with the reason in `error`, when the frames do not make a picture.
std::unique_ptr<TIEBitmap> AssembleScanFrames(const std::vector<TScanFrame>& frames, QString* error);

// The devices the library finds now; empty, with the reason in `error`, when it cannot start.
std::vector<TScanDevice> ListScanDevices(QString* error = nullptr);

// Scans one picture from the named device. `cancel` is looked at between reads; once it is
// set the scan is stopped and ssCancelled returned. After each block read, `progress` hears
// how much of the picture has come, in per cent (0 while a hand scanner's height is unknown),
// on the scanning thread. Blocks until the scan ends.
TScanResult ScanPicture(const QString& device, const TScanSettings& settings, const std::atomic<bool>& cancel,
                        const std::function<void(int percent)>& progress = {});

// Runs one piece of scanner work on a thread of its own and tells the GUI thread when it is
// over (Finished arrives through the event loop of the thread that made the job).
class TScanJob : public QObject {
  Q_OBJECT
 public:
  explicit TScanJob(QObject* parent = nullptr) : QObject(parent) {}
  // Asks a running scan to stop and waits for its thread.
  ~TScanJob() override;

  // Lists the devices; the list is in Devices() once Finished has come.
  void StartListing();
  void StartScan(const QString& device, const TScanSettings& settings);
  void Cancel() { cancel_ = true; }
  bool Running() const { return running_; }

  const std::vector<TScanDevice>& Devices() const { return devices_; }
  const QString& ListError() const { return listError_; }
  // The scan's result; its picture is handed over.
  TScanResult TakeResult() { return std::move(result_); }

 signals:
  void Finished();

 private:
  void Launch(std::function<void()> work);

  std::thread thread_;
  std::atomic<bool> cancel_{false};
  std::atomic<bool> running_{false};
  std::vector<TScanDevice> devices_;
  QString listError_;
  TScanResult result_;
};
