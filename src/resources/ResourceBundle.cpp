/*
 * Reads an rcc binary bundle into a map from path to unpacked bytes. Parse checks the overall size
 * and hands the bytes to Walk. Walk reads the header, then descends the node tree from the root,
 * depth first. For each node it checks the offsets through Bytes, marks the node as visited, reads
 * names from the names section, and unpacks each file's data. Every size is charged against
 * per-entry and total caps before memory is allocated. The first failure stops the walk, and only
 * a complete walk replaces the bundle's files.
 */
#include "resources/ResourceBundle.h"

#include <QSet>

#include <algorithm>
#include <cstring>
#include <vector>
#include <zlib.h>
#include <zstd.h>

namespace {

constexpr quint16 kFlagZlib = 0x1;
constexpr quint16 kFlagDirectory = 0x2;
constexpr quint16 kFlagZstd = 0x4;
// Only the zlib and zstd bits may be set in the version 3 header flags.
constexpr quint32 kKnownBundleFlags = kFlagZlib | kFlagZstd;

// Big-endian numbers at checked positions. Every offset is a qint64 and every
// check subtracts instead of adding, so no sum of numbers taken from the file can
// overflow.
class Bytes {
public:
    explicit Bytes(const QByteArray& bytes)
        : m_data(reinterpret_cast<const uchar*>(bytes.constData()))
        , m_size(bytes.size())
    {
    }
    qint64 Size() const { return m_size; }
    bool Has(qint64 offset, qint64 length) const
    {
        // Example: with size 100, Has(100, 0) is true and Has(98, 4) is false, because 4 > 100 -
        // 98.
        return offset >= 0 && length >= 0 && offset <= m_size && length <= m_size - offset;
    }
    // The callers below check Has() first.
    quint16 U16(qint64 at) const { return quint16((m_data[at] << 8) | m_data[at + 1]); }
    quint32 U32(qint64 at) const { return (quint32(U16(at)) << 16) | U16(at + 2); }
    const uchar* At(qint64 at) const { return m_data + at; }

private:
    const uchar* m_data;
    qint64 m_size;
};

class Walk {
public:
    explicit Walk(const QByteArray& bytes)
        : m_in(bytes)
    {
    }

    bool Run()
    {
        if (!m_in.Has(0, 20) || std::memcmp(m_in.At(0), "qres", 4) != 0)
            return Fail(QStringLiteral("not a resource bundle"));
        const quint32 version = m_in.U32(4);
        if (version < 1 || version > 3)
            return Fail(QStringLiteral("unknown format version %1").arg(version));
        // Only version 3 adds the flags word, at offset 20.
        const qint64 headerSize = version >= 3 ? 24 : 20;
        if (!m_in.Has(0, headerSize))
            return Fail(QStringLiteral("header cut short"));
        if (version >= 3 && (m_in.U32(20) & ~kKnownBundleFlags) != 0)
            return Fail(QStringLiteral("unknown bundle flags"));
        m_tree = m_in.U32(8);
        m_data = m_in.U32(12);
        m_names = m_in.U32(16);
        // Offsets are u32 values held in qint64, so no sign problem arises. An offset equal to the
        // file size is allowed, and describes an empty section.
        for (qint64 offset : { m_tree, m_data, m_names }) {
            if (offset < headerSize || offset > m_in.Size())
                return Fail(QStringLiteral("section offset outside the file"));
        }
        m_nodeSize = version == 1 ? 14 : 22;
        // The division rounds down, so a partial node at the end is not counted. Every counted
        // node's fixed fields then lie inside the file, which lets Node and Directory read them
        // without a Has check.
        m_nodeCount = (m_in.Size() - m_tree) / m_nodeSize;
        m_visited.assign(size_t(m_nodeCount), false);
        // The root is node 0, with an empty path and depth 0.
        return Node(0, QString(), 0);
    }

    QHash<QString, QByteArray> TakeFiles() { return std::move(m_files); }
    const QString& Error() const { return m_error; }

private:
    bool Fail(const QString& what)
    {
        // Only the first failure is kept, because callers unwinding the recursion call Fail again.
        if (m_error.isEmpty())
            m_error = what;
        return false;
    }

    qint64 NodeAt(qint64 index) const { return m_tree + index * m_nodeSize; }

    // Node `index`, found at `path` ("" for the root).
    bool Node(qint64 index, const QString& path, int depth)
    {
        if (index < 0 || index >= m_nodeCount)
            return Fail(QStringLiteral("node %1 outside the tree").arg(index));
        // A tree reaches each node once; a node reached twice is a loop or a
        // shared subtree, and following it could go on for ever.
        if (m_visited[size_t(index)])
            return Fail(QStringLiteral("node %1 reached twice").arg(index));
        m_visited[size_t(index)] = true;
        if (++m_nodesSeen > ResourceBundle::kMaxNodes)
            return Fail(QStringLiteral("too many entries"));

        const qint64 at = NodeAt(index);
        const quint16 flags = m_in.U16(at + 4);
        const bool isRoot = index == 0;
        // The root must carry exactly the directory flag, and no compression bits.
        if (isRoot && flags != kFlagDirectory)
            return Fail(QStringLiteral("the root is not a directory"));
        if (flags & kFlagDirectory) {
            if (flags != kFlagDirectory)
                return Fail(QStringLiteral("directory %1 with file flags").arg(path));
            return Directory(at, path, depth);
        }
        return FileNode(at, flags, path);
    }

    bool Directory(qint64 at, const QString& path, int depth)
    {
        if (depth >= ResourceBundle::kMaxDepth)
            return Fail(QStringLiteral("directories nested too deep"));
        // For a directory, the child count is at node offset 6 and the first child index at offset
        // 10.
        const qint64 count = m_in.U32(at + 6);
        const qint64 first = m_in.U32(at + 10);
        // The check uses subtraction to avoid overflow. Example: with 10 nodes, first 8 and count
        // 3, 3 > 10 - 8, so the children are refused.
        if (count > ResourceBundle::kMaxNodes || first > m_nodeCount || count > m_nodeCount - first)
            return Fail(QStringLiteral("children of %1 outside the tree")
                            .arg(path.isEmpty() ? QStringLiteral("/") : path));
        // Names must be unique within one directory, so paths cannot collide in m_files.
        QSet<QString> seen;
        for (qint64 i = 0; i < count; ++i) {
            const qint64 child = first + i;
            QString name;
            // Each child's name comes from the first u32 of its own node.
            if (!Name(m_in.U32(NodeAt(child)), &name))
                return false;
            if (seen.contains(name))
                return Fail(QStringLiteral("%1/%2 given twice").arg(path, name));
            seen.insert(name);
            // The root's children get paths such as "/lang", and deeper ones "/lang/strings.tsv".
            if (!Node(child, path + QLatin1Char('/') + name, depth + 1))
                return false;
        }
        return true;
    }

    bool Name(quint32 offset, QString* name)
    {
        // A u32 added to a qint64 offset cannot overflow, and Has rejects any result past the end.
        const qint64 at = m_names + offset;
        // The six bytes are the u16 length and the u32 hash; the hash is not checked.
        if (!m_in.Has(at, 6))
            return Fail(QStringLiteral("name outside the file"));
        const qint64 length = m_in.U16(at);
        if (length == 0 || length > ResourceBundle::kMaxNameLength)
            return Fail(QStringLiteral("name of %1 characters").arg(length));
        if (!m_in.Has(at + 6, 2 * length))
            return Fail(QStringLiteral("name outside the file"));
        name->resize(length);
        // The UTF-16 units are copied as they are.
        for (qint64 i = 0; i < length; ++i)
            (*name)[i] = QChar(m_in.U16(at + 6 + 2 * i));
        // A name containing '/', or equal to "." or "..", would make its path mean something other
        // than one tree step.
        if (name->contains(QLatin1Char('/')) || *name == QLatin1String(".") || *name == QLatin1String(".."))
            return Fail(QStringLiteral("name \"%1\" is not a plain name").arg(*name));
        return true;
    }

    // The per-entry cap is checked before the running total, and callers charge an entry before
    // allocating its buffer.
    bool Charge(qint64 size, const QString& path)
    {
        if (size > ResourceBundle::kMaxEntrySize)
            return Fail(QStringLiteral("%1 is too large").arg(path));
        m_totalSize += size;
        if (m_totalSize > ResourceBundle::kMaxTotalSize)
            return Fail(QStringLiteral("the files are too large together"));
        return true;
    }

    bool FileNode(qint64 at, quint16 flags, const QString& path)
    {
        // A file may be stored, zlib-packed or zstd-packed, but never carry both compression bits.
        if ((flags & ~(kFlagZlib | kFlagZstd)) != 0 || flags == (kFlagZlib | kFlagZstd))
            return Fail(QStringLiteral("%1 has unknown flags").arg(path));
        // For a file node, the data offset is at offset 10, after the name offset, flags,
        // territory and language.
        const qint64 entry = m_data + qint64(m_in.U32(at + 10));
        if (!m_in.Has(entry, 4))
            return Fail(QStringLiteral("data of %1 outside the file").arg(path));
        const qint64 length = m_in.U32(entry);
        if (!m_in.Has(entry + 4, length))
            return Fail(QStringLiteral("data of %1 outside the file").arg(path));
        const uchar* payload = m_in.At(entry + 4);
        QByteArray content;
        if (flags & kFlagZlib) {
            if (!Inflate(payload, length, path, &content))
                return false;
        } else if (flags & kFlagZstd) {
            if (!Unzstd(payload, length, path, &content))
                return false;
        } else {
            // Stored data is charged by its length in the file.
            if (!Charge(length, path))
                return false;
            content = QByteArray(reinterpret_cast<const char*>(payload), length);
        }
        m_files.insert(path, content);
        return true;
    }

    // Unpacks exactly the announced size into a buffer of that size: a stream that
    // is damaged, ends early or would go on past it is refused, so a small entry
    // can never unpack into a large one.
    bool Inflate(const uchar* payload, qint64 length, const QString& path, QByteArray* out)
    {
        if (length < 4)
            return Fail(QStringLiteral("packed data of %1 cut short").arg(path));
        // The unpacked size is the big-endian u32 at the start of the entry.
        const qint64 size = (qint64(payload[0]) << 24) | (payload[1] << 16) | (payload[2] << 8) | payload[3];
        if (!Charge(size, path))
            return false;
        QByteArray content(size, Qt::Uninitialized);
        // spare gives zlib a valid output pointer when the announced size is 0.
        char spare = 0;
        z_stream stream {};
        stream.next_in = const_cast<Bytef*>(payload + 4);
        // length is at most kMaxBundleSize, which Parse enforced, so it fits in uInt.
        stream.avail_in = uInt(length - 4);
        stream.next_out = reinterpret_cast<Bytef*>(size > 0 ? content.data() : &spare);
        stream.avail_out = uInt(size);
        if (inflateInit(&stream) != Z_OK)
            return Fail(QStringLiteral("cannot unpack %1").arg(path));
        // A single Z_FINISH call with an output buffer of exactly the announced size reaches
        // Z_STREAM_END only if the stream ends there. A stream that would produce more runs out of
        // space and is refused.
        const int result = inflate(&stream, Z_FINISH);
        // The total_out check catches a stream that ends before the announced size.
        const bool whole = result == Z_STREAM_END && qint64(stream.total_out) == size;
        // The zlib state is released before the result is acted on, so neither path leaves it
        // allocated.
        inflateEnd(&stream);
        if (!whole)
            return Fail(QStringLiteral("packed data of %1 damaged").arg(path));
        *out = std::move(content);
        return true;
    }

    bool Unzstd(const uchar* payload, qint64 length, const QString& path, QByteArray* out)
    {
        // The frame header must state its content size. A frame without one is refused, because
        // the buffer could not be sized in advance.
        const unsigned long long announced = ZSTD_getFrameContentSize(payload, size_t(length));
        if (announced == ZSTD_CONTENTSIZE_ERROR || announced == ZSTD_CONTENTSIZE_UNKNOWN)
            return Fail(QStringLiteral("packed data of %1 damaged").arg(path));
        // This check runs before the 64-bit value is narrowed to qint64.
        if (announced > quint64(ResourceBundle::kMaxEntrySize))
            return Fail(QStringLiteral("%1 is too large").arg(path));
        const qint64 size = qint64(announced);
        if (!Charge(size, path))
            return false;
        QByteArray content(size, Qt::Uninitialized);
        char spare = 0;
        const size_t written
            = ZSTD_decompress(size > 0 ? content.data() : &spare, size_t(size), payload, size_t(length));
        if (ZSTD_isError(written) || qint64(written) != size)
            return Fail(QStringLiteral("packed data of %1 damaged").arg(path));
        *out = std::move(content);
        return true;
    }

    Bytes m_in;
    qint64 m_tree = 0;
    qint64 m_data = 0;
    qint64 m_names = 0;
    qint64 m_nodeSize = 0;
    qint64 m_nodeCount = 0;
    std::vector<bool> m_visited;
    int m_nodesSeen = 0;
    qint64 m_totalSize = 0;
    QHash<QString, QByteArray> m_files;
    QString m_error;
};

} // namespace

bool ResourceBundle::Parse(const QByteArray& bytes, ResourceBundle* bundle, QString* error)
{
    // The size is checked before any parsing, which also bounds every length later read from the
    // file.
    if (bytes.size() > kMaxBundleSize) {
        if (error)
            *error = QStringLiteral("bundle larger than %1 bytes").arg(kMaxBundleSize);
        return false;
    }
    Walk walk(bytes);
    if (!walk.Run()) {
        if (error)
            *error = walk.Error();
        return false;
    }
    // Only a complete walk replaces the bundle's files, so a failed Parse leaves *bundle
    // unchanged.
    bundle->m_files = walk.TakeFiles();
    return true;
}

QStringList ResourceBundle::Paths() const
{
    QStringList paths = m_files.keys();
    // QHash keys come in no defined order, so they are sorted here.
    std::sort(paths.begin(), paths.end());
    return paths;
}
