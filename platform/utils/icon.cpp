// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#include "icon.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace Utils {

// Pixmaps need a GUI application; before one exists an icon is simply empty.
static bool hasGuiApplication()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

Icon::Icon() = default;

Icon::Icon(const QString &imageFileName)
    : m_imageFileName(imageFileName)
{
}

Icon::Icon(std::function<QIcon()> painter)
    : m_painter(std::move(painter))
{
}

QIcon Icon::icon() const
{
    if (!hasGuiApplication())
        return QIcon();
    if (m_painter)
        return m_painter();
    if (!m_imageFileName.isEmpty())
        return QIcon(m_imageFileName);
    return QIcon();
}

QPixmap Icon::pixmap(QIcon::Mode iconMode) const
{
    const QIcon drawn = icon();
    if (drawn.isNull())
        return QPixmap();
    const QList<QSize> sizes = drawn.availableSizes(iconMode);
    const QSize size = sizes.isEmpty() ? QSize(16, 16) : sizes.first();
    return drawn.pixmap(size, iconMode);
}

bool Icon::isNull() const
{
    return m_imageFileName.isEmpty() && !m_painter;
}

namespace {

using Painter = std::function<void(QPainter &)>;

// Paints on a 16 x 16 canvas, also at double resolution for high-density screens.
QIcon paintedIcon(const Painter &paint)
{
    QIcon result;
    for (const int side : {16, 32}) {
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(side / 16.0, side / 16.0);
        paint(painter);
        painter.end();
        result.addPixmap(QPixmap::fromImage(image));
    }
    return result;
}

void disc(QPainter &p, const QColor &color)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QRectF(1, 1, 14, 14));
}

QPen whitePen(qreal width)
{
    return QPen(Qt::white, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void paintInfo(QPainter &p)
{
    disc(p, QColor(0x2f, 0x7d, 0xd6));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(7, 3.5, 2, 2));
    p.setPen(whitePen(2));
    p.drawLine(QPointF(8, 7.5), QPointF(8, 12));
}

void paintOk(QPainter &p)
{
    disc(p, QColor(0x3c, 0xa0, 0x3c));
    p.setPen(whitePen(1.8));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(4.5, 8.5), QPointF(7, 11), QPointF(11.5, 5.5)}));
}

void paintBroken(QPainter &p)
{
    disc(p, QColor(0x80, 0x80, 0x80));
    p.setPen(whitePen(2));
    p.drawLine(QPointF(4.5, 8), QPointF(11.5, 8));
}

void paintCritical(QPainter &p)
{
    disc(p, QColor(0xd6, 0x2f, 0x2f));
    p.setPen(whitePen(1.8));
    p.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
    p.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
}

void paintSettings(QPainter &p)
{
    QPainterPath gear;
    const QPointF centre(8, 8);
    for (int tooth = 0; tooth < 8; ++tooth) {
        const double angle = tooth * M_PI / 4;
        QPainterPath t;
        t.addRect(QRectF(-1.4, -7.2, 2.8, 3.4));
        QTransform turn;
        turn.translate(centre.x(), centre.y());
        turn.rotateRadians(angle);
        gear.addPath(turn.map(t));
    }
    gear.addEllipse(centre, 5, 5);
    gear.setFillRule(Qt::WindingFill);
    QPainterPath hole;
    hole.addEllipse(centre, 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x50, 0x50, 0x50));
    p.drawPath(gear.simplified().subtracted(hole));
}

void paintRun(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3c, 0xa0, 0x3c));
    p.drawPolygon(QPolygonF({QPointF(4, 2.5), QPointF(13, 8), QPointF(4, 13.5)}));
}

std::function<QIcon()> painted(void (*paint)(QPainter &))
{
    return [paint] { return paintedIcon(paint); };
}

} // namespace

namespace Icons {
const Icon INFO_TOOLBAR(painted(paintInfo));
const Icon OK(painted(paintOk));
const Icon BROKEN(painted(paintBroken));
const Icon CRITICAL_TOOLBAR(painted(paintCritical));
const Icon SETTINGS_TOOLBAR(painted(paintSettings));
const Icon RUN_SMALL_TOOLBAR(painted(paintRun));
} // namespace Icons

} // namespace Utils
