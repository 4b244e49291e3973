/*
 * Draws the program's named symbols from SVG pictures bundled in the resources, first as a
 * one-colour mask, then tinted. A name is looked up in a fixed table of picture files. renderer
 * loads each file at most once and keeps it for the rest of the run. symbolMask rasterises the
 * picture at a side in device pixels and turns darkness into alpha, and symbolPixmap and
 * drawSymbol tint that mask with a colour or a brush. Solid colours go through a cache of finished
 * pixmaps keyed by name, side, colour and pixel ratio; other brushes are painted anew on each
 * call.
 */
#include "ui/kit/Icons.h"

#include "platform/Log.h"

#include <QCache>
#include <QHash>
#include <QSet>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>
#include <map>
#include <memory>

namespace ui::kit {
namespace {

// Symbol name -> picture in the resources. Several names may share one picture.
const QHash<QString, QString>& symbolFiles() {
  // Built once on first use. A name missing from this table is what makes hasSymbol false and
  // symbolMask null, so a new picture in the resources needs an entry here before any view can use
  // it.
  static const QHash<QString, QString> files{
      {QStringLiteral("arrow.down.circle"), QStringLiteral("arrow.down.circle")},
      {QStringLiteral("arrow.down.circle.fill"), QStringLiteral("arrow.down.circle.fill")},
      {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("exclamationmark.triangle.fill")},
      {QStringLiteral("exclamationmark.triangle"), QStringLiteral("exclamationmark.triangle")},
      {QStringLiteral("checkmark.circle.fill"), QStringLiteral("checkmark.circle.fill")},
      {QStringLiteral("chart.bar.fill"), QStringLiteral("chart.bar.fill")},
      {QStringLiteral("globe"), QStringLiteral("globe")},
      {QStringLiteral("doc.fill"), QStringLiteral("doc.fill")},
      {QStringLiteral("doc.text.fill"), QStringLiteral("doc.text.fill")},
      {QStringLiteral("video.fill"), QStringLiteral("video.fill")},
      {QStringLiteral("play.rectangle.fill"), QStringLiteral("play.rectangle.fill")},
      {QStringLiteral("slider.horizontal.3"), QStringLiteral("slider.horizontal.3")},
      {QStringLiteral("xmark"), QStringLiteral("xmark")},
      {QStringLiteral("arrow.clockwise"), QStringLiteral("arrow.clockwise")},
      {QStringLiteral("arrow.clockwise.circle.fill"), QStringLiteral("arrow.clockwise.circle.fill")},
      {QStringLiteral("arrow.up.right.square"), QStringLiteral("arrow.up.right.square")},
      {QStringLiteral("chart.line.uptrend.xyaxis"), QStringLiteral("chart.line.uptrend.xyaxis")},
      {QStringLiteral("checkmark"), QStringLiteral("checkmark")},
      {QStringLiteral("chevron.right"), QStringLiteral("chevron.right")},
      {QStringLiteral("desktopcomputer"), QStringLiteral("desktopcomputer")},
      {QStringLiteral("externaldrive.fill"), QStringLiteral("externaldrive.fill")},
      {QStringLiteral("gear"), QStringLiteral("gear")},
      {QStringLiteral("info.circle"), QStringLiteral("info.circle")},
      {QStringLiteral("info.circle.fill"), QStringLiteral("info.circle.fill")},
      {QStringLiteral("music.note"), QStringLiteral("music.note")},
      {QStringLiteral("safari.fill"), QStringLiteral("safari.fill")},
      {QStringLiteral("speedometer"), QStringLiteral("speedometer")},
      {QStringLiteral("square.stack.3d.up.fill"), QStringLiteral("square.stack.3d.up.fill")},
      {QStringLiteral("tray"), QStringLiteral("tray")},
      {QStringLiteral("xmark.circle.fill"), QStringLiteral("xmark.circle.fill")},
      {QStringLiteral("person.fill"), QStringLiteral("person.fill")},
      {QStringLiteral("pencil"), QStringLiteral("pencil")},
      {QStringLiteral("envelope.fill"), QStringLiteral("envelope.fill")},
      {QStringLiteral("calendar"), QStringLiteral("calendar")},
      {QStringLiteral("number"), QStringLiteral("number")},
      {QStringLiteral("rectangle.portrait.and.arrow.right"), QStringLiteral("rectangle.portrait.and.arrow.right")},
      {QStringLiteral("play.fill"), QStringLiteral("play.fill")},
      {QStringLiteral("doc.text"), QStringLiteral("doc.text")},
      {QStringLiteral("doc.richtext"), QStringLiteral("doc.richtext")},
      {QStringLiteral("archivebox"), QStringLiteral("archivebox")},
      {QStringLiteral("app"), QStringLiteral("app")},
      {QStringLiteral("photo"), QStringLiteral("photo")},
      {QStringLiteral("photo.fill"), QStringLiteral("photo.fill")},
      {QStringLiteral("wand.and.stars"), QStringLiteral("wand.and.stars")},
      {QStringLiteral("plus"), QStringLiteral("plus")},
      {QStringLiteral("folder"), QStringLiteral("folder")},
      {QStringLiteral("arrow.down.doc"), QStringLiteral("arrow.down.doc")},
      {QStringLiteral("ellipsis.circle.fill"), QStringLiteral("ellipsis.circle.fill")},
      {QStringLiteral("checkmark.square.fill"), QStringLiteral("checkmark.square.fill")},
      {QStringLiteral("square"), QStringLiteral("square")},
      {QStringLiteral("trash"), QStringLiteral("trash")},
      {QStringLiteral("trash.fill"), QStringLiteral("trash.fill")},
      {QStringLiteral("checkmark.circle"), QStringLiteral("checkmark.circle")},
      {QStringLiteral("xmark.circle"), QStringLiteral("xmark.circle")},
      {QStringLiteral("trash.circle"), QStringLiteral("trash.circle")},
      {QStringLiteral("magnifyingglass"), QStringLiteral("magnifyingglass")},
      {QStringLiteral("pause.fill"), QStringLiteral("pause.fill")},
      {QStringLiteral("stop.fill"), QStringLiteral("stop.fill")},
      {QStringLiteral("chevron.down"), QStringLiteral("chevron.down")},
      {QStringLiteral("folder.fill"), QStringLiteral("folder.fill")},
      {QStringLiteral("ellipsis"), QStringLiteral("ellipsis")},
      {QStringLiteral("doc.on.clipboard"), QStringLiteral("doc.on.clipboard")},
      {QStringLiteral("arrow.down"), QStringLiteral("arrow.down")},
      {QStringLiteral("archivebox.fill"), QStringLiteral("archivebox.fill")},
      {QStringLiteral("play.tv"), QStringLiteral("play.tv")},
      {QStringLiteral("clock"), QStringLiteral("clock")},
      {QStringLiteral("square.split.1x2"), QStringLiteral("square.split.1x2")},
      {QStringLiteral("person.2"), QStringLiteral("person.2")},
      {QStringLiteral("leaf"), QStringLiteral("leaf")},
      {QStringLiteral("arrow.up"), QStringLiteral("arrow.up")},
      {QStringLiteral("wifi.slash"), QStringLiteral("wifi.slash")},
      {QStringLiteral("square.and.arrow.up"), QStringLiteral("square.and.arrow.up")},
      {QStringLiteral("doc.on.doc"), QStringLiteral("doc.on.doc")},
      {QStringLiteral("ellipsis.circle"), QStringLiteral("ellipsis.circle")},
      {QStringLiteral("arrow.right"), QStringLiteral("arrow.right")},
      {QStringLiteral("doc"), QStringLiteral("doc")},
      {QStringLiteral("doc.on.doc.fill"), QStringLiteral("doc.on.doc.fill")},
      {QStringLiteral("internaldrive.fill"), QStringLiteral("internaldrive.fill")},
      {QStringLiteral("person.2.fill"), QStringLiteral("person.2.fill")},
      {QStringLiteral("leaf.fill"), QStringLiteral("leaf.fill")},
      {QStringLiteral("minus.circle.fill"), QStringLiteral("minus.circle.fill")},
      {QStringLiteral("plus.circle.fill"), QStringLiteral("plus.circle.fill")},
      {QStringLiteral("star.fill"), QStringLiteral("star.fill")},
      {QStringLiteral("eye.slash"), QStringLiteral("eye.slash")},
      {QStringLiteral("exclamationmark.circle.fill"), QStringLiteral("exclamationmark.circle.fill")},
      {QStringLiteral("questionmark.circle.fill"), QStringLiteral("questionmark.circle.fill")},
      // The settings sheet.
      {QStringLiteral("gearshape.2"), QStringLiteral("gearshape.2")},
      {QStringLiteral("bell"), QStringLiteral("bell")},
      {QStringLiteral("bell.badge"), QStringLiteral("bell.badge")},
      {QStringLiteral("paintbrush"), QStringLiteral("paintbrush")},
      {QStringLiteral("paintbrush.fill"), QStringLiteral("paintbrush.fill")},
      {QStringLiteral("power"), QStringLiteral("power")},
      {QStringLiteral("menubar.rectangle"), QStringLiteral("menubar.rectangle")},
      {QStringLiteral("speaker.wave.2"), QStringLiteral("speaker.wave.2")},
      {QStringLiteral("eye"), QStringLiteral("eye")},
      {QStringLiteral("paintpalette"), QStringLiteral("paintpalette")},
      {QStringLiteral("moon.fill"), QStringLiteral("moon.fill")},
      {QStringLiteral("macwindow"), QStringLiteral("macwindow")},
      {QStringLiteral("sparkles"), QStringLiteral("sparkles")},
      {QStringLiteral("circle.hexagongrid.fill"), QStringLiteral("circle.hexagongrid.fill")},
  };
  return files;
}

// Returns the renderer for a symbol's picture, or null when the name is unknown or the picture did
// not load.
QSvgRenderer* renderer(const QString& name) {
  // Keyed by picture file rather than symbol name, so names that share a picture also share one
  // renderer.
  static std::map<QString, std::unique_ptr<QSvgRenderer>> renderers;  // lives as long as the program
  const auto file = symbolFiles().constFind(name);
  // An unknown name is logged only the first time it is asked for, because views may ask again on
  // every paint.
  if (file == symbolFiles().cend()) {
    static QSet<QString> reported;
    if (!reported.contains(name)) {
      reported.insert(name);
      platform::dlog(QStringLiteral("⚠️ No picture for the symbol ") + name);
    }
    return nullptr;
  }
  // operator[] inserts an empty slot for a file not seen before, and the renderer is created only
  // then. A renderer whose file failed to load stays in the map too, so that file is not read
  // again; the validity check below turns it into null on each call.
  std::unique_ptr<QSvgRenderer>& r = renderers[*file];
  if (!r) r = std::make_unique<QSvgRenderer>(QStringLiteral(":/symbols/") + *file + QStringLiteral(".svg"));
  return r->isValid() ? r.get() : nullptr;
}

}  // namespace

bool hasSymbol(const QString& name) { return symbolFiles().contains(name); }

// A symbol is 1.2 times the text size, rounded to the nearest pixel: 13 pt text gives 15.6, so 16;
// 11 pt gives 13.2, so 13.
int symbolSide(qreal pointSize) { return static_cast<int>(std::lround(pointSize * 1.2)); }

// Rasterises the picture at `side` device pixels square and turns it into an alpha-only mask.
QImage symbolMask(const QString& name, int side) {
  // A zero or negative side never reaches the renderer and gives the same null image as an unknown
  // name.
  QSvgRenderer* svg = side > 0 ? renderer(name) : nullptr;
  if (!svg) return {};
  // Starts from full transparency, so pixels the picture does not touch end up with zero coverage
  // and drop out of the mask.
  QImage drawing(side, side, QImage::Format_ARGB32);
  drawing.fill(Qt::transparent);
  {
    QPainter p(&drawing);
    p.setRenderHint(QPainter::Antialiasing);
    svg->render(&p, QRectF(0, 0, side, side));
  }
  // Black ink stays, white ink cuts: the mask's alpha is the coverage times the darkness.
  QImage mask(side, side, QImage::Format_ARGB32_Premultiplied);
  // Each pixel's alpha is its coverage times its darkness, written premultiplied into every
  // channel. Opaque black (0, 0, 0, 255) gives 255; opaque white gives 0; opaque grey 128 gives
  // 255 × 127 / 255 = 127, so a half-covered black edge pixel keeps half its weight.
  for (int y = 0; y < side; ++y) {
    const QRgb* in = reinterpret_cast<const QRgb*>(drawing.constScanLine(y));
    QRgb* out = reinterpret_cast<QRgb*>(mask.scanLine(y));
    for (int x = 0; x < side; ++x) {
      const int lightness = (qRed(in[x]) + qGreen(in[x]) + qBlue(in[x])) / 3;
      const int a = qAlpha(in[x]) * (255 - lightness) / 255;
      out[x] = qRgba(a, a, a, a);
    }
  }
  return mask;
}

// `side` is in logical pixels. The mask is drawn at side × dpr device pixels and the pixmap is
// tagged with dpr, so side 16 at dpr 2 gives a 32-pixel image that paints as 16.
QPixmap symbolPixmap(const QString& name, int side, const QColor& color, qreal dpr) {
  // Holds up to 512 pixmaps at the default cost of one each; the least recently used ones are
  // dropped first.
  static QCache<QString, QPixmap> cache(512);
  // The colour goes into the key as its full ARGB value in hexadecimal, so the same symbol in two
  // alphas gets two entries.
  const QString key = name + QLatin1Char('|') + QString::number(side) + QLatin1Char('|') +
                      QString::number(color.rgba(), 16) + QLatin1Char('|') + QString::number(dpr);
  if (QPixmap* hit = cache.object(key)) return *hit;
  QImage image = symbolMask(name, static_cast<int>(std::lround(side * dpr)));
  if (image.isNull()) return {};
  {
    // SourceIn keeps the mask's alpha and takes the colour from the fill. Each pixel becomes the
    // colour with its alpha scaled by the mask's coverage.
    QPainter p(&image);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), color);
  }
  // The copy is taken before insert, because the cache owns the pixmap from then on and may delete
  // it at once.
  auto* pixmap = new QPixmap(QPixmap::fromImage(image));
  pixmap->setDevicePixelRatio(dpr);
  const QPixmap result = *pixmap;
  cache.insert(key, pixmap);
  return result;
}

// The symbol fills the largest centred square in `rect`; an empty or inverted rect draws nothing.
void drawSymbol(QPainter& painter, const QString& name, const QRectF& rect, const QBrush& brush) {
  const qreal side = std::min(rect.width(), rect.height());
  if (side <= 0) return;
  const QRectF square(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
  // Reads the ratio from the device being painted on, so the mask is drawn at its real pixel
  // density; 1 when there is no device.
  const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  // Solid brushes use the cached pixmap in the brush's colour. The side is rounded to whole
  // logical pixels, so the pixmap can be up to half a pixel smaller or larger than `square`.
  if (brush.style() == Qt::SolidPattern) {
    const QPixmap pixmap = symbolPixmap(name, static_cast<int>(std::lround(side)), brush.color(), dpr);
    painter.drawPixmap(square.topLeft(), pixmap);
    return;
  }
  // Gradients and patterns depend on where the symbol is drawn, so this path draws a new mask on
  // each call and never uses the cache.
  QImage image = symbolMask(name, static_cast<int>(std::lround(side * dpr)));
  if (image.isNull()) return;
  // With the ratio set, the painter on the image works in the same logical units as `square`.
  image.setDevicePixelRatio(dpr);
  {
    QPainter p(&image);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // Shifts the brush's origin so that the pixel at `square`'s corner lands at the image's
    // origin, and gradients line up with the rest of the painter's drawing.
    p.translate(-square.topLeft());  // the brush is given in the painter's coordinates
    p.fillRect(square, brush);
  }
  painter.drawImage(square.topLeft(), image);
}

}  // namespace ui::kit
