// The face list of the text tools: every scalable, public face of the system, each shown in
// its own font when previews are on. The three classic faces that the desktop lacks are
// offered through their metric-compatible stand-ins.
#pragma once

#include <QComboBox>

class TFontComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit TFontComboBox(QWidget* parent = nullptr);
  bool Preview() const { return preview_; }
  void SetPreview(bool on);
  // Whether a face, or its stand-in, is in the list.
  bool HasFace(const QString& name) const;
  // Selects a face (or its stand-in, which then shows); false when neither is listed. The
  // list reports the asked name until the user picks another face.
  bool SetFontName(const QString& name);
  QString FontName() const;
  // The face that shows for a name: itself, or its stand-in.
  static QString StandIn(const QString& name);

 signals:
  void FontNameChanged(const QString& name);

 private:
  bool preview_ = true;
  QString asked_;
  bool setting_ = false;
};
