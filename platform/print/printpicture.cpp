/*
 * Works out where a picture sits on a page and draws it there for a printer, the print preview, a
 * PDF or a PostScript page. PrintPictureRect gives the rectangle in each case. PaintPage is the
 * one Qt drawing path: PrintTo, the preview's repaints and PdfPage all go through it.
 * PostScriptPage lays the page out in points instead and draws it with cairo. ThePrinter and
 * ThePrintSize hold state for the whole run, and RunPrintPreview both reads and updates the print
 * size.
 */
#include "print/printpicture.h"

#include <cairo-ps.h>
#include <cairo.h>

#include <QBuffer>
#include <QComboBox>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QTimer>
#include <QToolBar>
#include <memory>

// Empty unless set; RunPrintPreview calls it only when it holds a target.
std::function<void(QPrintPreviewDialog*)> OnPrintPreviewShown;

QPrinter& ThePrinter() {
  // Made on first use and kept to the very end: a printer torn down after the application
  // object may reach a print system that is already gone.
  static QPrinter* printer = new QPrinter(QPrinter::HighResolution);
  return *printer;
}

// A function-local static, set up on first call to fit-to-page; the reference lets callers assign
// the remembered choice.
TIEPrintSize& ThePrintSize() {
  static TIEPrintSize size = ipsFitToPage;
  return size;
}

namespace {
// Page rectangles come in device pixels at `resolution` on both axes; margins stay in inches, and
// PrintPictureRect scales them by the same resolution.
TPrintLayoutRequest RequestFor(const TIEPrintPicture& p, const QPageLayout& layout, int resolution) {
  TPrintLayoutRequest r;
  r.paper = QRectF(layout.fullRectPixels(resolution));
  r.printable = QRectF(layout.paintRectPixels(resolution));
  r.deviceDpiX = r.deviceDpiY = resolution;
  r.margins = p.PrintMargins;
  r.picture = p.Picture.size();
  r.pictureDpiX = p.DpiX;
  r.pictureDpiY = p.DpiY;
  r.size = p.PrintSize;
  return r;
}
}  // namespace

// The box is in sheet coordinates but the painter's origin is the printable corner, hence the
// shift: a printable area at (50,50) and a box left edge of 120 draws at 70.
void TIEPrintPicture::PaintPage(QPainter& painter, const QPageLayout& layout, int resolution) const {
  if (!painter.isActive() || Picture.isNull() || resolution <= 0) return;
  const TPrintLayoutRequest r = RequestFor(*this, layout, resolution);
  const QRectF box = PrintPictureRect(r);
  if (box.isEmpty()) return;
  // Save and restore keep the render hint and translation from leaking into the caller's painter.
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.translate(-r.printable.topLeft());
  painter.drawImage(box, Picture);
  painter.restore();
}

void TIEPrintPicture::PrintTo(QPrinter& printer) const {
  // The painter ends when it leaves scope, which finishes the printed page.
  QPainter painter(&printer);
  PaintPage(painter, printer.pageLayout(), printer.resolution());
}

bool TIEPrintPicture::RunPrintPreview(QWidget* parent, const QString& title, const QString& caption) {
  QPrinter& printer = ThePrinter();
  printer.setDocName(title);
  QPrintPreviewDialog dialog(&printer, parent);
  dialog.setWindowTitle(caption);
  // The preview emits this on every re-render with its own printer; capturing this is sound
  // because the dialog lives only inside this call.
  QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                   [this](QPrinter* p) { PrintTo(*p); });
  // Taken before the combo box is built, so the first rendering already uses the remembered size.
  PrintSize = ThePrintSize();
  // Without a tool bar there is no chooser, but the preview still uses the remembered size.
  if (auto* bar = dialog.findChild<QToolBar*>()) {
    auto* sizes = new QComboBox(bar);
    sizes->setObjectName("PrintSizeBox");
    sizes->addItem("Fit to page");
    sizes->addItem("Original size");
    sizes->setCurrentIndex(PrintSize == ipsOriginalSize ? 1 : 0);
    sizes->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    sizes->setFocusPolicy(Qt::NoFocus);
    bar->addSeparator();
    bar->addWidget(sizes);
    QObject::connect(sizes, &QComboBox::currentIndexChanged, &dialog, [this, &dialog](int index) {
      PrintSize = index == 1 ? ipsOriginalSize : ipsFitToPage;
      // Written back to the global as well, so the next preview starts with this choice.
      ThePrintSize() = PrintSize;
      if (auto* preview = dialog.findChild<QPrintPreviewWidget*>()) preview->updatePreview();
    });
  }
  if (OnPrintPreviewShown) {
    // A copy, so reassigning the global later does not change this preview; a zero timer fires
    // only once exec() runs the dialog's loop.
    auto hook = OnPrintPreviewShown;
    QTimer::singleShot(0, &dialog, [hook, &dialog] { hook(&dialog); });
  }
  return dialog.exec() == QDialog::Accepted;
}

QByteArray TIEPrintPicture::PdfPage(const QPageLayout& layout, const QString& title) const {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::WriteOnly)) return {};
  {
    QPdfWriter writer(&buffer);
    writer.setTitle(title);
    writer.setCreator(title);
    writer.setResolution(300);
    if (!writer.setPageLayout(layout)) return {};
    QPainter painter(&writer);
    if (!painter.isActive()) return {};
    PaintPage(painter, writer.pageLayout(), writer.resolution());
    if (!painter.end()) return {};
  }
  return bytes;
}

namespace {
// Each chunk cairo writes is appended to the QByteArray passed as closure; success is always
// reported.
cairo_status_t AppendToBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<QByteArray*>(closure)->append(reinterpret_cast<const char*>(data), qsizetype(length));
  return CAIRO_STATUS_SUCCESS;
}
}  // namespace

QByteArray TIEPrintPicture::PostScriptPage(const QPageLayout& layout, const QString& title) const {
  if (Picture.isNull()) return {};
  // Points: PostScript's own unit, so the page is laid out at 72 device pixels per inch.
  const QRectF paper = layout.fullRect(QPageLayout::Point);
  QByteArray bytes;
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> ps(
      cairo_ps_surface_create_for_stream(&AppendToBytes, &bytes, paper.width(), paper.height()),
      &cairo_surface_destroy);
  if (cairo_surface_status(ps.get()) != CAIRO_STATUS_SUCCESS) return {};
  const QByteArray titleComment = "%%Title: " + title.toLatin1();
  cairo_ps_surface_dsc_comment(ps.get(), titleComment.constData());
  cairo_ps_surface_dsc_begin_page_setup(ps.get());
  cairo_ps_surface_dsc_comment(ps.get(), paper.width() > paper.height() ? "%%PageOrientation: Landscape"
                                                                      : "%%PageOrientation: Portrait");

  // rgb is declared before the image surface, so the surface that borrows its pixels is destroyed
  // first.
  QImage rgb = Picture.convertToFormat(QImage::Format_RGB32);  // cairo's RGB24: 0xffRRGGBB words
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> image(
      cairo_image_surface_create_for_data(rgb.bits(), CAIRO_FORMAT_RGB24, rgb.width(), rgb.height(),
                                          int(rgb.bytesPerLine())),
      &cairo_surface_destroy);
  if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS) return {};

  // 72 device pixels per inch makes point rectangles usable directly as paper and printable area.
  TPrintLayoutRequest r = RequestFor(*this, layout, 72);
  r.paper = paper;
  r.printable = layout.paintRect(QPageLayout::Point);
  const QRectF box = PrintPictureRect(r);
  std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(ps.get()), &cairo_destroy);
  if (!box.isEmpty()) {
    cairo_translate(cr.get(), box.left(), box.top());
    // Maps picture pixels onto the box: 600 pixels into 300 points gives a scale of 0.5.
    cairo_scale(cr.get(), box.width() / rgb.width(), box.height() / rgb.height());
    cairo_set_source_surface(cr.get(), image.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_GOOD);
    cairo_paint(cr.get());
  }
  // A page is emitted even when the box is empty.
  cairo_show_page(cr.get());
  const bool drawn = cairo_status(cr.get()) == CAIRO_STATUS_SUCCESS;
  cr.reset();
  // Finishing flushes the remaining PostScript through AppendToBytes, so the surface status is
  // checked after it.
  cairo_surface_finish(ps.get());
  if (!drawn || cairo_surface_status(ps.get()) != CAIRO_STATUS_SUCCESS) return {};
  return bytes;
}
