#include "resources/icons/IconLoader.h"

#include "resources/Resources.h"
#include "resources/icons/DrawingIconEngine.h"

#include <QFile>
#include <QHash>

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

// Rendered by our own engine rather than an icon engine plug-in, so the icons look
// the same wherever the program runs, also without that plug-in; and only when
// first painted. Null for no drawing or one that cannot be rendered.
QIcon FromDrawing(const QByteArray& drawing)
{
    return DrawingIconEngine::IsDrawing(drawing) ? QIcon(new DrawingIconEngine(drawing)) : QIcon();
}

} // namespace

QIcon LoadIcon(int id)
{
    const QPair<quint64, int> key(LanguageLibrarySerial(), id);
    const auto cached = Cache().constFind(key);
    if (cached != Cache().constEnd())
        return *cached;

    const QIcon icon = FromDrawing(Drawing(id));
    Cache().insert(key, icon);
    return icon;
}

QIcon LoadToolbarImage(int image)
{
    // Few and small: made on every call (the toolbar asks once per button).
    QFile file(QStringLiteral(":/icons/toolbar-%1.svg").arg(image));
    return file.open(QIODevice::ReadOnly) ? FromDrawing(file.readAll()) : QIcon();
}

void ClearIconCache()
{
    Cache().clear();
}
