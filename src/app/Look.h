#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QRect>
#include <QWidget>

namespace tessaron::app {

// The window layout is drawn in twips: 15 twips to a pixel at 96 dpi.
inline QRect twips(int left, int top, int width, int height) {
    return QRect(left / 15, top / 15, width / 15, height / 15);
}

// Times New Roman where installed; otherwise a serif with the same metrics.
QFont serifFont(double points, bool bold = false, bool italic = false);

enum class Align { Left, Center, Right };

struct LabelLook {
    Align align = Align::Left;
    bool whiteBox = false;       // white background with a single border
    QColor text = Qt::black;
    QFont font;
};

QLabel* makeLabel(QWidget* parent, const QString& caption, const QRect& geometry,
                  const LabelLook& look);

// The program icon: our own drawing of a printer with a download arrow.
QIcon programIcon();
QPixmap programPixmap(int size);

}  // namespace tessaron::app
