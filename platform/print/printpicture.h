// Printing and exporting a flattened picture: the run's one printer, the print preview, and
// the same page written as PDF or PostScript.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QPageLayout>
#include <QString>
#include <functional>

#include "print/printlayout.h"

class QPainter;
class QPrinter;
class QPrintPreviewDialog;
class QWidget;

// The printer of the whole run: what the print dialog sets (orientation, paper, device)
// stays for the next print.
QPrinter& ThePrinter();

class TIEPrintPicture {
 public:
  QImage Picture;              // what goes on paper, alpha already flattened
  double DpiX = 96, DpiY = 96;  // the picture's resolution
  TPrintMargins PrintMargins;
  TIEPrintSize PrintSize = ipsFitToPage;

  // Draws the picture on one page of `layout` at `resolution` device pixels per inch; the
  // painter's origin is the page's printable corner, as on a printer or a PDF writer.
  void PaintPage(QPainter& painter, const QPageLayout& layout, int resolution) const;
  void PrintTo(QPrinter& printer) const;
  // The print preview of ThePrinter(): `title` names the print job, `caption` the dialog. Its
  // tool bar's "PrintSizeBox" chooses between fitting the picture to the page and printing it
  // at its own resolution; it starts at ThePrintSize() and keeps its choice there.
  // True when the user printed.
  bool RunPrintPreview(QWidget* parent, const QString& title, const QString& caption);

  // The page as a PDF or PostScript file's bytes; empty when it could not be made.
  QByteArray PdfPage(const QPageLayout& layout, const QString& title) const;
  QByteArray PostScriptPage(const QPageLayout& layout, const QString& title) const;
};

// The print size last chosen in the print preview: it stays for the rest of the run, as the
// printer's settings do.
TIEPrintSize& ThePrintSize();

// Runs with each print preview once it is up (tests drive the real dialog through it).
extern std::function<void(QPrintPreviewDialog*)> OnPrintPreviewShown;
