#include "resources/icons/IconLoader.h"

#include "resources/Resources.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace {

// Keyed by the loaded language library and the id, so a language change never
// shows a drawing of the language that was in use before.
QHash<QPair<quint64, int>, QIcon>& Cache()
{
    static QHash<QPair<quint64, int>, QIcon> cache;
    return cache;
}

// The library's drawing first, then the program's own.
QByteArray Drawing(int id)
{
    const QByteArray translated = LanguageIconDrawing(id);
    if (!translated.isEmpty())
        return translated;
    QFile builtIn(QStringLiteral(":/icons/%1.svg").arg(id));
    return builtIn.open(QIODevice::ReadOnly) ? builtIn.readAll() : QByteArray();
}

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

QIcon LoadIcon(int id)
{
    const QPair<quint64, int> key(LanguageLibrarySerial(), id);
    const auto cached = Cache().constFind(key);
    if (cached != Cache().constEnd())
        return *cached;

    QIcon icon;
    const QByteArray drawing = Drawing(id);
    if (!drawing.isEmpty()) {
        // Rendered here rather than through an icon engine plug-in, so the icons
        // look the same wherever the program runs, also without that plug-in.
        QSvgRenderer renderer(drawing);
        if (renderer.isValid()) {
            icon.addPixmap(Render(renderer, 16));
            icon.addPixmap(Render(renderer, 32));
        }
    }
    Cache().insert(key, icon);
    return icon;
}

QIcon LoadToolbarImage(int image)
{
    // Few and small: rendered on every call (the toolbar asks once per button).
    QIcon icon;
    QFile file(QStringLiteral(":/icons/toolbar-%1.svg").arg(image));
    if (!file.open(QIODevice::ReadOnly))
        return icon;
    QSvgRenderer renderer(file.readAll());
    if (renderer.isValid()) {
        icon.addPixmap(Render(renderer, 16));
        icon.addPixmap(Render(renderer, 32));
    }
    return icon;
}

void ClearIconCache()
{
    Cache().clear();
}
