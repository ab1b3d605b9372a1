/*
 * Converts a WindowPlacement to and from its 44-byte little-endian record. Decode accepts only
 * records whose length and shape Encode could have produced.
 */
#include "platform/WindowPlacement.h"

#include <QDataStream>
#include <QIODevice>

QByteArray WindowPlacement::Encode() const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    // The rectangle is stored with exclusive right and bottom edges: a rect at (10, 20) sized
    // 300×200 is written as 10, 20, 310, 220, and Decode rebuilds the same size from these.
    out << qint32(kBytes) << flags << showCmd << qint32(minPosition.x()) << qint32(minPosition.y())
        << qint32(maxPosition.x()) << qint32(maxPosition.y()) << qint32(normalPosition.left())
        << qint32(normalPosition.top()) << qint32(normalPosition.left() + normalPosition.width())
        << qint32(normalPosition.top() + normalPosition.height());
    return bytes;
}

std::optional<WindowPlacement> WindowPlacement::Decode(const QByteArray& bytes)
{
    if (bytes.size() != kBytes)
        return std::nullopt;
    QDataStream in(bytes);
    in.setByteOrder(QDataStream::LittleEndian);
    qint32 length = 0, minX = 0, minY = 0, maxX = 0, maxY = 0, left = 0, top = 0, right = 0, bottom = 0;
    WindowPlacement p;
    in >> length >> p.flags >> p.showCmd >> minX >> minY >> maxX >> maxY >> left >> top >> right >> bottom;
    // The stored length field must also be 44, and a rectangle whose right or bottom edge lies
    // before its left or top edge is refused.
    if (length != kBytes || right < left || bottom < top)
        return std::nullopt;
    p.minPosition = QPoint(minX, minY);
    p.maxPosition = QPoint(maxX, maxY);
    p.normalPosition = QRect(QPoint(left, top), QSize(right - left, bottom - top));
    return p;
}
