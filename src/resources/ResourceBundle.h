#pragma once
// A reader for binary resource bundles as `rcc -binary` writes them, bounded by the
// bytes it is given: every offset and length is checked against them before it is
// followed, every node of the tree is visited once, and every entry is unpacked
// before the bundle counts as read. A damaged or hostile file is refused as a whole;
// it can never lead the reader outside itself.
//
// Language libraries are read through this reader and never registered with Qt's
// resource system, which checks only a bundle's header and trusts the tree behind
// it: a few changed bytes in the tree send its lookups outside the file.
//
// The layout (every number big-endian):
//   header  "qres", u32 format version (1 to 3), u32 tree offset, u32 data offset,
//           u32 names offset, and from version 3 on a u32 of flags (1 zlib and 4
//           zstd entries present); 20 or 24 bytes
//   tree    an array of nodes, node 0 the root directory; a node is 14 bytes in
//           version 1 and 22 bytes from version 2 on (a u64 modification time
//           follows): u32 name offset, u16 flags (1 zlib, 2 directory, 4 zstd), then
//             for a directory  u32 child count, u32 index of its first child
//             for a file       u16 territory, u16 language, u32 data offset
//           The children of a directory are consecutive nodes.
//   names   per name: u16 length in UTF-16 units, u32 hash, the UTF-16 characters
//   data    per file: u32 length, then the bytes; zlib entries begin with the u32
//           unpacked size followed by a zlib stream, zstd entries are one zstd frame
//           that records its unpacked size
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

class ResourceBundle {
public:
    // Caps on what a bundle may hold; a bundle past any of them is refused.
    static constexpr qint64 kMaxBundleSize = 16 * 1024 * 1024;
    static constexpr qint64 kMaxEntrySize = 4 * 1024 * 1024; // one unpacked file
    static constexpr qint64 kMaxTotalSize = 32 * 1024 * 1024; // all unpacked files
    static constexpr int kMaxNodes = 4096;
    static constexpr int kMaxDepth = 16;
    static constexpr int kMaxNameLength = 255;

    // Reads a whole bundle. On success replaces *bundle's contents and returns true;
    // otherwise leaves *bundle alone, returns false and, when error is given, says
    // what was wrong.
    static bool Parse(const QByteArray& bytes, ResourceBundle* bundle, QString* error = nullptr);

    // Paths are absolute within the bundle: "/lang/strings.tsv".
    bool Contains(const QString& path) const { return m_files.contains(path); }
    // The unpacked bytes of a file, or an empty array when there is no such file.
    QByteArray File(const QString& path) const { return m_files.value(path); }
    // Every file path, sorted.
    QStringList Paths() const;

private:
    QHash<QString, QByteArray> m_files;
};
