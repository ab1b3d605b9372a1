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

// A drawing made into an icon that renders when first painted; null for no
// drawing. A language library is outside input: its drawings are checked first
// (one that cannot be rendered makes no icon). The program's own are compiled in
// and each checked by the tests, so a start does not parse them twice.
QIcon FromDrawing(const QByteArray& drawing, bool checkFirst)
{
    if (drawing.isEmpty() || (checkFirst && !DrawingIconEngine::IsDrawing(drawing)))
        return QIcon();
    return QIcon(new DrawingIconEngine(drawing));
}

QByteArray BuiltInDrawing(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

QIcon LoadIcon(int id)
{
    const QPair<quint64, int> key(LanguageLibrarySerial(), id);
    const auto cached = Cache().constFind(key);
    if (cached != Cache().constEnd())
        return *cached;

    // The library's drawing first, then the program's own.
    const QByteArray translated = LanguageIconDrawing(id);
    const QIcon icon = !translated.isEmpty()
        ? FromDrawing(translated, true)
        : FromDrawing(BuiltInDrawing(QStringLiteral(":/icons/%1.svg").arg(id)), false);
    Cache().insert(key, icon);
    return icon;
}

QIcon LoadToolbarImage(int image)
{
    // Few and small: made on every call (the toolbar asks once per button).
    return FromDrawing(BuiltInDrawing(QStringLiteral(":/icons/toolbar-%1.svg").arg(image)), false);
}

void ClearIconCache()
{
    Cache().clear();
}
