/*
 * Paints the node pictures in code instead of loading image files. NodePixmap starts from a
 * transparent square and draws the shape its index selects, and NodeIcon pairs two such pixmaps
 * into one icon. Nothing is cached here, so each call paints afresh.
 */
#include "ui/node_images.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/uses_tree.h"

namespace morvia::ui {

namespace {

// Side of the square in pixels. The shapes below use literal coordinates laid out for 16, so
// changing this alone would not scale them.
constexpr int kSize = 16;

// Leaves its font and pen set on P, so the callers draw their shape first and the letter last.
void Letter(QPainter& P, const QRectF& R, QChar C, const QColor& Colour) {
  QFont f = P.font();
  f.setPixelSize(10);
  f.setBold(true);
  P.setFont(f);
  P.setPen(Colour);
  P.drawText(R, Qt::AlignCenter, QString(C));
}

}  // namespace

QPixmap NodePixmap(int Index) {
  QPixmap pm(kSize, kSize);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  switch (Index) {
    case imgGroup: {
      // A folder.
      p.setPen(QColor(150, 110, 20));
      p.setBrush(QColor(240, 200, 80));
      QPainterPath tab;
      // Half coordinates put a pen one pixel wide on whole pixels: a line at 1.5 covers 1 to 2 and
      // stays sharp under antialiasing.
      tab.addRoundedRect(QRectF(1.5, 3.5, 6, 3), 1, 1);
      p.drawPath(tab);
      // Drawn after the tab, whose bottom at 6.5 reaches below this top at 5.5, so the body hides
      // the overlap.
      p.drawRoundedRect(QRectF(1.5, 5.5, 13, 8.5), 1.5, 1.5);
      break;
    }
    case imgImportedAddr: {
      // A green disc with an A: an imported address.
      p.setPen(QColor(20, 110, 40));
      p.setBrush(QColor(90, 200, 110));
      p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
      Letter(p, QRectF(0, 0, kSize, kSize), 'A', Qt::white);
      break;
    }
    case imgImportedType: {
      // An orange square with a T: an imported type.
      p.setPen(QColor(150, 70, 10));
      p.setBrush(QColor(250, 150, 60));
      p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 2, 2);
      Letter(p, QRectF(0, 0, kSize, kSize), 'T', Qt::white);
      break;
    }
    case imgUnit:
    case imgMissingUnit: {
      // A blue sheet with a folded corner: a unit; grey and struck through
      // when it was not found or could not be read.
      const bool missing = Index == imgMissingUnit;
      const QColor ink = missing ? QColor(110, 110, 110) : QColor(30, 60, 140);
      p.setPen(ink);
      p.setBrush(missing ? QColor(215, 215, 215) : QColor(120, 170, 240));
      QPainterPath sheet;
      sheet.moveTo(3.5, 1.5);
      sheet.lineTo(10.5, 1.5);
      sheet.lineTo(13.5, 4.5);
      sheet.lineTo(13.5, 14.5);
      sheet.lineTo(3.5, 14.5);
      sheet.closeSubpath();
      p.drawPath(sheet);
      // These two lines close the triangle of the fold; its slanted side is already part of the
      // outline.
      p.drawLine(QPointF(10.5, 1.5), QPointF(10.5, 4.5));
      p.drawLine(QPointF(10.5, 4.5), QPointF(13.5, 4.5));
      for (double y : {7.5, 9.5, 11.5}) p.drawLine(QPointF(5.5, y), QPointF(11.5, y));
      if (missing) {
        // Drawn last, so that the stroke lies over the sheet and its text lines.
        p.setPen(QPen(QColor(200, 30, 30), 2));
        p.drawLine(QPointF(2, 14), QPointF(14, 2));
      }
      break;
    }
    default:
      break;
  }
  return pm;
}

QIcon NodeIcon(int Image, int Selected) {
  QIcon icon;
  icon.addPixmap(NodePixmap(Image), QIcon::Normal);
  icon.addPixmap(NodePixmap(Selected), QIcon::Selected);
  return icon;
}

}  // namespace morvia::ui
