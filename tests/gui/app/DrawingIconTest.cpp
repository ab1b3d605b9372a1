// Icons from SVG drawings are rendered when first used; what they show and the
// sizes they report must be those of an icon filled with its pictures up front.
#include "resources/icons/DrawingIconEngine.h"
#include "resources/icons/IconLoader.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace {

QByteArray Resource(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The icon as it was made before rendering waited for the first use.
QIcon RenderedUpFront(const QByteArray& drawing)
{
    QIcon icon;
    QSvgRenderer renderer(drawing);
    for (int size : { 16, 32 }) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, size, size));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QImage Picture(const QIcon& icon, int size, QIcon::Mode mode)
{
    return icon.pixmap(QSize(size, size), mode).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

TEST(DrawingIconTest, ShowsAndMeasuresLikeTheIconRenderedUpFront)
{
    const QByteArray drawing = Resource(QStringLiteral(":/icons/toolbar-3.svg"));
    ASSERT_FALSE(drawing.isEmpty());
    const QIcon reference = RenderedUpFront(drawing);
    const QList<QSize> boxes { { 8, 8 }, { 16, 16 }, { 20, 20 }, { 24, 24 }, { 32, 32 }, { 48, 48 },
        { 16, 24 }, { 40, 20 }, { 0, 16 } };
    // Sizes asked before and after the pictures exist: the answer must not change.
    for (bool paintedFirst : { false, true }) {
        QIcon lazy(new DrawingIconEngine(drawing));
        if (paintedFirst)
            (void)lazy.pixmap(QSize(16, 16));
        for (const QSize& box : boxes) {
            EXPECT_EQ(lazy.actualSize(box), reference.actualSize(box))
                << box.width() << "x" << box.height() << " painted first " << paintedFirst;
        }
        EXPECT_FALSE(lazy.isNull());
        EXPECT_EQ(lazy.availableSizes(), reference.availableSizes());
    }
    QIcon lazy(new DrawingIconEngine(drawing));
    for (int size : { 16, 24, 32 }) {
        for (QIcon::Mode mode : { QIcon::Normal, QIcon::Disabled, QIcon::Selected }) {
            const QImage expected = Picture(reference, size, mode);
            EXPECT_FALSE(expected.isNull());
            EXPECT_EQ(Picture(lazy, size, mode), expected) << size << " mode " << mode;
        }
    }
    // A copy made before the first use renders for itself.
    const QIcon copy = QIcon(new DrawingIconEngine(drawing));
    QIcon detached = copy;
    detached.detach();
    EXPECT_EQ(Picture(detached, 16, QIcon::Normal), Picture(reference, 16, QIcon::Normal));
}

TEST(DrawingIconTest, OnlyRenderableDrawingsMakeIcons)
{
    // The program's own drawings are not checked at run time: every one must render.
    const QStringList builtIn = QDir(QStringLiteral(":/icons")).entryList({ QStringLiteral("*.svg") });
    EXPECT_GE(builtIn.size(), 20);
    for (const QString& name : builtIn)
        EXPECT_TRUE(DrawingIconEngine::IsDrawing(Resource(QStringLiteral(":/icons/") + name)))
            << name.toStdString();
    for (const QByteArray& text : { QByteArray(), QByteArray("not a drawing"), QByteArray("<svg") })
        EXPECT_FALSE(DrawingIconEngine::IsDrawing(text)) << text.constData();
    EXPECT_FALSE(LoadIcon(128).isNull());
    EXPECT_FALSE(LoadToolbarImage(0).isNull());
    EXPECT_TRUE(LoadToolbarImage(999).isNull());
}
