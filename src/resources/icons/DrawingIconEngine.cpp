#include "resources/icons/DrawingIconEngine.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <algorithm>

namespace {

constexpr int kSizes[] = { 16, 32 };

QPixmap Render(QSvgRenderer& renderer, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, size, size));
    return pixmap;
}

} // namespace

DrawingIconEngine::DrawingIconEngine(QByteArray drawing)
    : m_drawing(std::move(drawing))
{
}

bool DrawingIconEngine::IsDrawing(const QByteArray& drawing)
{
    return !drawing.isEmpty() && QSvgRenderer(drawing).isValid();
}

const QIcon& DrawingIconEngine::Rendered()
{
    if (!m_isRendered) {
        m_isRendered = true;
        QSvgRenderer renderer(m_drawing);
        if (renderer.isValid()) {
            for (int size : kSizes)
                m_rendered.addPixmap(Render(renderer, size));
        }
        // Not needed again: the pictures are all there is to the icon now.
        m_drawing.clear();
    }
    return m_rendered;
}

void DrawingIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state)
{
    Rendered().paint(painter, rect, Qt::AlignCenter, mode, state);
}

QPixmap DrawingIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    return Rendered().pixmap(size, mode, state);
}

QPixmap DrawingIconEngine::scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale)
{
    return Rendered().pixmap(size, scale, mode, state);
}

QSize DrawingIconEngine::actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    if (m_isRendered)
        return m_rendered.actualSize(size, mode, state);
    // What the two square pictures give, worked out without rendering them: the
    // smallest picture at least as large as the box, else the largest, scaled down
    // to fit the box, never up.
    const int side = std::max(0, std::min({ size.width(), size.height(), kSizes[1] }));
    return QSize(side, side);
}

QList<QSize> DrawingIconEngine::availableSizes(QIcon::Mode, QIcon::State)
{
    QList<QSize> sizes;
    for (int size : kSizes)
        sizes.append(QSize(size, size));
    return sizes;
}

bool DrawingIconEngine::isNull()
{
    // The drawing is known to render (see the constructor).
    return false;
}

QString DrawingIconEngine::key() const
{
    return QStringLiteral("TarnDrawing");
}

QIconEngine* DrawingIconEngine::clone() const
{
    auto* copy = new DrawingIconEngine(m_drawing);
    copy->m_rendered = m_rendered;
    copy->m_isRendered = m_isRendered;
    return copy;
}
