#include "resources/icons/IconLoader.h"

#include "resources/Resources.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace {

// Keyed by the language root and the id, so a language change never shows a
// drawing of the language that was in use before.
QHash<QString, QIcon>& Cache()
{
    static QHash<QString, QIcon> cache;
    return cache;
}

QString DrawingPath(int id)
{
    const QString root = LanguageResourceRoot();
    if (!root.isEmpty()) {
        const QString translated = QStringLiteral("%1/icons/%2.svg").arg(root).arg(id);
        if (QFile::exists(translated))
            return translated;
    }
    const QString builtIn = QStringLiteral(":/icons/%1.svg").arg(id);
    return QFile::exists(builtIn) ? builtIn : QString();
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
    const QString key = LanguageResourceRoot() + QLatin1Char('#') + QString::number(id);
    const auto cached = Cache().constFind(key);
    if (cached != Cache().constEnd())
        return *cached;

    QIcon icon;
    const QString path = DrawingPath(id);
    if (!path.isEmpty()) {
        // Rendered here rather than through an icon engine plug-in, so the icons
        // look the same wherever the program runs, also without that plug-in.
        QSvgRenderer renderer(path);
        if (renderer.isValid()) {
            icon.addPixmap(Render(renderer, 16));
            icon.addPixmap(Render(renderer, 32));
        }
    }
    Cache().insert(key, icon);
    return icon;
}

void ClearIconCache()
{
    Cache().clear();
}
