#pragma once
// An icon made from an SVG drawing that is rendered when it is first painted or
// asked for a picture, not when the icon is made: the main window makes all of its
// icons before it is shown, and most of their sizes are never needed. Rendered once,
// at 16x16 and 32x32 (high-density screens), exactly as an icon filled with those
// two pictures up front; from then on every call goes to that icon.
#include <QIconEngine>

class DrawingIconEngine : public QIconEngine {
public:
    // drawing: the SVG text, known to be a drawing (see IsDrawing).
    explicit DrawingIconEngine(QByteArray drawing);

    // Whether the text is an SVG drawing that can be rendered.
    static bool IsDrawing(const QByteArray& drawing);

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override;
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    bool isNull() override;
    QString key() const override;
    QIconEngine* clone() const override;

private:
    const QIcon& Rendered();

    QByteArray m_drawing;
    QIcon m_rendered;
    bool m_isRendered = false;
};
