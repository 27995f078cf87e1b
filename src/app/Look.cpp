/*
 * Holds the shared drawing helpers: a serif font maker, a label builder that applies an alignment,
 * a text colour and an optional white boxed background, and the program's icon. The icon is drawn
 * with vector shapes on a 32-unit grid and scaled to any pixel size.
 */
#include "app/Look.h"

#include <QFontDatabase>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>

namespace tessaron::app {

QFont serifFont(double points, bool bold, bool italic) {
    QFont f(QStringLiteral("Times New Roman"));
    // The style hint lets Qt fall back to some serif face where the named family is not installed.
    f.setStyleHint(QFont::Serif);
    f.setPointSizeF(points);
    f.setBold(bold);
    f.setItalic(italic);
    return f;
}

QLabel* makeLabel(QWidget* parent, const QString& caption, const QRect& geometry,
                  const LabelLook& look) {
    auto* l = new QLabel(caption, parent);
    l->setGeometry(geometry);
    // Plain text, so a caption is shown exactly as given and is never read as markup.
    l->setTextFormat(Qt::PlainText);
    // Vertical centring always applies, and each Align value adds one horizontal flag.
    Qt::Alignment a = Qt::AlignVCenter;
    if (look.align == Align::Left) a |= Qt::AlignLeft;
    if (look.align == Align::Center) a |= Qt::AlignHCenter;
    if (look.align == Align::Right) a |= Qt::AlignRight;
    l->setAlignment(a);
    l->setFont(look.font);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, look.text);
    if (look.whiteBox) {
        p.setColor(QPalette::Window, Qt::white);
        // Without auto-fill, the Window colour would not be painted behind the label.
        l->setAutoFillBackground(true);
        l->setFrameShape(QFrame::Box);
        l->setLineWidth(1);
    }
    l->setPalette(p);
    return l;
}

QPixmap programPixmap(int size) {
    QPixmap pm(size, size);
    // The fill comes first because a new pixmap's contents are undefined; the corners outside the
    // drawing stay clear.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Everything below is in 32-unit coordinates. For size 16 the scale is 0.5, so the 26-wide
    // body spans 13 pixels, and the 1.2 pen width shrinks with it.
    p.scale(size / 32.0, size / 32.0);
    // Printer body.
    p.setPen(QPen(QColor(20, 20, 60), 1.2));
    p.setBrush(QColor(200, 205, 215));
    p.drawRoundedRect(QRectF(3, 13, 26, 11), 2, 2);
    // Paper out at the front.
    p.setBrush(Qt::white);
    p.drawRect(QRectF(8, 20, 16, 9));
    // Paper feed at the top.
    p.drawRect(QRectF(8, 8, 16, 6));
    // The download arrow: new firmware going in.
    QPainterPath arrow;
    arrow.moveTo(14, 1);
    arrow.lineTo(18, 1);
    arrow.lineTo(18, 6);
    arrow.lineTo(21, 6);
    arrow.lineTo(16, 11);
    arrow.lineTo(11, 6);
    arrow.lineTo(14, 6);
    arrow.closeSubpath();
    // The arrow has no outline and only its fill is drawn; the lamp drawn after it is also left
    // without a pen.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 30, 30));
    p.drawPath(arrow);
    // Status lamp.
    p.setBrush(QColor(40, 180, 60));
    p.drawEllipse(QPointF(25, 16.5), 1.5, 1.5);
    return pm;
}

QIcon programIcon() {
    QIcon icon;
    // QIcon picks the nearest of these three sizes when a different size is asked for.
    icon.addPixmap(programPixmap(16));
    icon.addPixmap(programPixmap(32));
    icon.addPixmap(programPixmap(64));
    return icon;
}

}  // namespace tessaron::app
