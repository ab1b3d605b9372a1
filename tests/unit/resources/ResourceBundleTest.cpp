// The bounded reader of binary resource bundles: every layout rcc writes reads
// back to the files it was made from, and bundles damaged in any field, or built
// to mislead the reader, are refused without reading outside them.
#include "resources/ResourceBundle.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QtEndian>

#include <functional>
#include <zstd.h>

namespace {

// Gives an empty array when the file cannot be opened, so each caller asserts a non-empty result
// and a missing fixture fails the test instead of being parsed as an empty bundle.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Joins the compile-time fixture directory, which holds the built .rcc files, with a file name;
// the directory macro and the slash literal merge into one string literal.
QString Fixture(const QString& name)
{
    return QStringLiteral(TARN_RESOURCES_FIXTURE_DIR "/") + name;
}

// Same as Fixture, but for the source files the bundles were built from, which serve as the
// expected contents.
QString Source(const QString& name)
{
    return QStringLiteral(TARN_RESOURCES_SOURCE_DIR "/") + name;
}

TEST(ResourceBundle, EveryLayoutRccWritesReadsBackTheSameFiles)
{
    // EXPECT_EQ on a QStringList also compares order, so Paths() must list these four files in
    // exactly this order for every variant.
    const QStringList expectedPaths { "/lang/icons/156.svg", "/lang/strings.tsv", "/other/deeper/empty.txt",
        "/other/deeper/notes.txt" };
    const QByteArray strings = ReadFile(Source(QStringLiteral("bundle/strings.tsv")));
    const QByteArray icon = ReadFile(Source(QStringLiteral("bundle/156.svg")));
    const QByteArray notes = ReadFile(Source(QStringLiteral("other.txt")));
    ASSERT_FALSE(strings.isEmpty());
    ASSERT_FALSE(icon.isEmpty());
    // Each name is a format version and a packing; it selects the fixture bundle-v<name>.rcc. Only
    // version 3 appears with zstd.
    for (const char* variant : { "1-none", "1-zlib", "2-none", "2-zlib", "3-none", "3-zlib", "3-zstd" }) {
        SCOPED_TRACE(variant);
        const QByteArray bytes = ReadFile(Fixture(QStringLiteral("bundle-v%1.rcc").arg(variant)));
        ASSERT_FALSE(bytes.isEmpty());
        ResourceBundle bundle;
        QString error;
        // On failure the reader's own message is printed next to the variant from SCOPED_TRACE.
        ASSERT_TRUE(ResourceBundle::Parse(bytes, &bundle, &error)) << error.toStdString();
        EXPECT_EQ(bundle.Paths(), expectedPaths);
        EXPECT_EQ(bundle.File(QStringLiteral("/lang/strings.tsv")), strings);
        EXPECT_EQ(bundle.File(QStringLiteral("/lang/icons/156.svg")), icon);
        EXPECT_EQ(bundle.File(QStringLiteral("/other/deeper/notes.txt")), notes);
        // File() returns an empty array both for a missing path and for an empty file, so Contains
        // is what shows that the empty file is really present.
        EXPECT_TRUE(bundle.Contains(QStringLiteral("/other/deeper/empty.txt")));
        EXPECT_TRUE(bundle.File(QStringLiteral("/other/deeper/empty.txt")).isEmpty());
        // Directories are not files, and lookups are exact.
        EXPECT_FALSE(bundle.Contains(QStringLiteral("/lang")));
        // A trailing slash does not name the directory, and a path without its leading slash is
        // not found either.
        EXPECT_FALSE(bundle.Contains(QStringLiteral("/lang/icons/")));
        EXPECT_FALSE(bundle.Contains(QStringLiteral("lang/strings.tsv")));
    }
}

// The packed variants really are packed, so the cases above prove the unpacking.
TEST(ResourceBundle, PackedFixturesAreSmaller)
{
    // Only the version 3 fixtures are compared. The unpacked size is the baseline that both packed
    // sizes must stay below.
    const qint64 plain = ReadFile(Fixture(QStringLiteral("bundle-v3-none.rcc"))).size();
    EXPECT_LT(ReadFile(Fixture(QStringLiteral("bundle-v3-zlib.rcc"))).size(), plain);
    EXPECT_LT(ReadFile(Fixture(QStringLiteral("bundle-v3-zstd.rcc"))).size(), plain);
}

// Where the fields of a bundle are, read from its header and tree, so that each
// damage below hits the field it names.
struct Layout {
    // Absolute byte offsets of the tree, data and names sections, as the header gives them, and
    // the byte size of one tree node.
    qint64 version, tree, data, names, nodeSize;
    // Offset of a node by its index. For example, with the tree at 0x100 and 22-byte nodes, node 3
    // starts at 0x100 + 66 = 0x142.
    qint64 Node(int index) const { return tree + index * nodeSize; }
};

Layout LayoutOf(const QByteArray& bytes)
{
    // The header is a 4-byte magic followed by big-endian 32-bit fields: version at 4, tree at 8,
    // data at 12 and names at 16. Nothing is bounds-checked, so the input must hold at least 20
    // bytes.
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    Layout l {};
    l.version = qFromBigEndian<quint32>(p + 4);
    l.tree = qFromBigEndian<quint32>(p + 8);
    l.data = qFromBigEndian<quint32>(p + 12);
    l.names = qFromBigEndian<quint32>(p + 16);
    // Nodes of version 2 and later carry 8 more bytes than version 1 nodes (14 + 8 = 22); Assemble
    // appends those 8 bytes as zeros.
    l.nodeSize = l.version == 1 ? 14 : 22;
    return l;
}

// Writes in place with no bounds check; `at` plus four must lie within the array.
void Put32(QByteArray& bytes, qint64 at, quint32 value)
{
    qToBigEndian(value, bytes.data() + at);
}

// Like Put32, for a 16-bit field; `at` plus two must lie within the array.
void Put16(QByteArray& bytes, qint64 at, quint16 value)
{
    qToBigEndian(value, bytes.data() + at);
}

// Reads a big-endian 32-bit field with no bounds check, which is why it is only used on offsets
// taken from an intact fixture.
quint32 Get32(const QByteArray& bytes, qint64 at)
{
    return qFromBigEndian<quint32>(bytes.constData() + at);
}

// The node of a path in a bundle, found the way the reader goes (names compared,
// not hashes); -1 when missing.
int FindNode(const QByteArray& bytes, const QString& path)
{
    // Starts at node 0, the root. A path with no components, such as "/", therefore returns 0.
    const Layout l = LayoutOf(bytes);
    int node = 0;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const qint64 at = l.Node(node);
        // In a directory node, offset 6 holds the child count and offset 10 the index of the first
        // child; the children occupy consecutive indexes.
        const quint32 count = Get32(bytes, at + 6);
        const quint32 first = Get32(bytes, at + 10);
        int found = -1;
        for (quint32 i = 0; i < count && found < 0; ++i) {
            // A node's first four bytes are its name's offset relative to the names section.
            const qint64 name = l.names + Get32(bytes, l.Node(int(first + i)));
            // A name entry is a 16-bit length, four more bytes, and then that many big-endian
            // UTF-16 units starting at offset 6.
            const int length = qFromBigEndian<quint16>(bytes.constData() + name);
            QString text;
            for (int c = 0; c < length; ++c)
                text += QChar(qFromBigEndian<quint16>(bytes.constData() + name + 6 + 2 * c));
            // When two siblings share a name, the first one is taken, because the loop stops at
            // the first match.
            if (text == part)
                found = int(first + i);
        }
        if (found < 0)
            return -1;
        node = found;
    }
    return node;
}

// One kind of damage: the label used in the trace, the fixture variant it starts from, and an edit
// that changes the bytes in place.
struct Damage {
    const char* name;
    const char* fixture;
    std::function<void(QByteArray&)> apply;
};

TEST(ResourceBundle, DamagedFieldsAreRefused)
{
    const QString strings = QStringLiteral("/lang/strings.tsv");
    // Absolute offset of strings.tsv's data record: the data section plus the file node's field at
    // offset 10. The record opens with a 32-bit length. For zlib entries the next four bytes
    // announce the unpacked size, and the packed stream follows at +8. For zstd entries the frame
    // starts at +4.
    auto dataOf = [&](const QByteArray& b) {
        const Layout l = LayoutOf(b);
        return l.data + Get32(b, l.Node(FindNode(b, strings)) + 10);
    };
    // Node flags as these edits use them: 0x1 marks zlib, 0x2 a directory and 0x4 zstd; 0x8 is not
    // a known flag.
    const Damage damages[] = {
        { "magic", "3-none", [](QByteArray& b) { b[0] = 'Q'; } },
        { "format version 0", "3-none", [](QByteArray& b) { Put32(b, 4, 0); } },
        { "format version 4", "3-none", [](QByteArray& b) { Put32(b, 4, 4); } },
        { "unknown bundle flag", "3-none", [](QByteArray& b) { Put32(b, 20, 0x8); } },
        { "tree past the end", "3-none", [](QByteArray& b) { Put32(b, 8, quint32(b.size() + 1)); } },
        { "tree at the very end", "3-none", [](QByteArray& b) { Put32(b, 8, quint32(b.size())); } },
        { "tree inside the header", "3-none", [](QByteArray& b) { Put32(b, 8, 4); } },
        { "names past the end", "3-none", [](QByteArray& b) { Put32(b, 16, 0xffffffffu); } },
        { "data past the end", "3-none", [](QByteArray& b) { Put32(b, 12, 0x7fffffffu); } },
        { "root is a file", "3-none", [](QByteArray& b) { Put16(b, LayoutOf(b).tree + 4, 0); } },
        { "root with file flags too", "3-none", [](QByteArray& b) { Put16(b, LayoutOf(b).tree + 4, 0x3); } },
        { "root with a huge child count", "3-none",
            [](QByteArray& b) { Put32(b, LayoutOf(b).tree + 6, 0xffffffffu); } },
        { "root's children past the tree", "3-none",
            [](QByteArray& b) { Put32(b, LayoutOf(b).tree + 10, 0x7ffffff0u); } },
        { "root's children wrapping around", "3-none",
            [](QByteArray& b) {
                // Together with the first index below, the 32-bit sum 0xffffffff + 2 wraps to 1,
                // so a range check done in 32 bits would look satisfied.
                Put32(b, LayoutOf(b).tree + 6, 2);
                Put32(b, LayoutOf(b).tree + 10, 0xffffffffu);
            } },
        { "a directory that contains the root", "3-none",
            [&](QByteArray& b) { Put32(b, LayoutOf(b).Node(FindNode(b, "/lang")) + 10, 0); } },
        { "a directory that contains itself", "3-none",
            [&](QByteArray& b) {
                // Pointing the directory's first child at the directory itself creates a cycle,
                // and the reader has to refuse it rather than descend forever.
                const int lang = FindNode(b, "/lang");
                Put32(b, LayoutOf(b).Node(lang) + 10, quint32(lang));
            } },
        { "a name past the end", "3-none",
            [&](QByteArray& b) { Put32(b, LayoutOf(b).Node(FindNode(b, strings)), 0x00fffff0u); } },
        { "a name running past the end", "3-none",
            [&](QByteArray& b) {
                // The name's head is the file's last 8 bytes; its ten characters
                // would need 20 more.
                const Layout l = LayoutOf(b);
                // Moves the name so that its head starts 8 bytes before the end of the file: names
                // + offset = size − 8. The length and the four bytes after it still fit.
                Put32(b, l.Node(FindNode(b, strings)), quint32(b.size() - 8 - l.names));
                Put16(b, b.size() - 8, 10);
            } },
        { "an empty name", "3-none",
            [&](QByteArray& b) {
                const Layout l = LayoutOf(b);
                // Sets the name's length to zero while keeping its offset valid.
                Put16(b, l.names + Get32(b, l.Node(FindNode(b, strings))), 0);
            } },
        { "a name with a slash", "3-none",
            [&](QByteArray& b) {
                const Layout l = LayoutOf(b);
                // Replaces the name's first character with a slash, which would otherwise let one
                // name read as two path parts.
                Put16(b, l.names + Get32(b, l.Node(FindNode(b, strings))) + 6, '/');
            } },
        { "a file with an unknown flag", "3-none",
            [&](QByteArray& b) { Put16(b, LayoutOf(b).Node(FindNode(b, strings)) + 4, 0x8); } },
        { "a file packed both ways", "3-zlib",
            [&](QByteArray& b) { Put16(b, LayoutOf(b).Node(FindNode(b, strings)) + 4, 0x5); } },
        { "a file's data past the end", "3-none",
            [&](QByteArray& b) { Put32(b, LayoutOf(b).Node(FindNode(b, strings)) + 10, 0xfffffff0u); } },
        { "a file's length past the end", "3-none",
            [&](QByteArray& b) { Put32(b, dataOf(b), 0x7fffffffu); } },
        { "a file's length one too long", "3-none",
            [&](QByteArray& b) { Put32(b, dataOf(b), quint32(b.size() - dataOf(b) - 4 + 1)); } },
        { "zlib: larger size announced", "3-zlib",
            [&](QByteArray& b) { Put32(b, dataOf(b) + 4, Get32(b, dataOf(b) + 4) + 1); } },
        { "zlib: smaller size announced", "3-zlib",
            [&](QByteArray& b) { Put32(b, dataOf(b) + 4, Get32(b, dataOf(b) + 4) - 1); } },
        { "zlib: a huge size announced", "3-zlib",
            [&](QByteArray& b) { Put32(b, dataOf(b) + 4, 0xfffffff0u); } },
        { "zlib: stream damaged", "3-zlib",
            [&](QByteArray& b) { b[dataOf(b) + 12] = char(b[dataOf(b) + 12] ^ 0x5a); } },
        { "zlib: too short for its size", "3-zlib", [&](QByteArray& b) { Put32(b, dataOf(b), 3); } },
        { "zlib marked on plain data", "3-none",
            [&](QByteArray& b) { Put16(b, LayoutOf(b).Node(FindNode(b, strings)) + 4, 0x1); } },
        { "zstd: frame damaged", "3-zstd", [&](QByteArray& b) { b[dataOf(b) + 4] = 0; } },
        { "zstd marked on plain data", "3-none",
            [&](QByteArray& b) { Put16(b, LayoutOf(b).Node(FindNode(b, strings)) + 4, 0x4); } },
        { "truncated inside the header", "3-none", [](QByteArray& b) { b.truncate(22); } },
        { "truncated inside the tree", "3-none", [](QByteArray& b) { b.chop(10); } },
        { "empty", "3-none", [](QByteArray& b) { b.clear(); } },
    };
    // Each damage starts from a fresh copy of its fixture, so no edit carries over into the next
    // case.
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        QByteArray bytes = ReadFile(Fixture(QStringLiteral("bundle-v%1.rcc").arg(d.fixture)));
        ASSERT_FALSE(bytes.isEmpty());
        // Checked before the edit, so that every lambda that looks up strings.tsv is aiming at a
        // node that exists.
        ASSERT_GE(FindNode(bytes, strings), 0);
        d.apply(bytes);
        ResourceBundle bundle;
        QString error;
        EXPECT_FALSE(ResourceBundle::Parse(bytes, &bundle, &error));
        EXPECT_FALSE(error.isEmpty());
        // The bundle is fresh, so this checks that a refusal leaves no partly read entries behind.
        EXPECT_TRUE(bundle.Paths().isEmpty()) << "a refused bundle yields nothing";
    }
}

// A bundle built by hand, format version 2 without packing, for shapes rcc never
// writes: the tree is given node by node.
struct HandNode {
    QString name;
    bool directory = false;
    // Number of children and index of the first child in the node list, meaningful only for a
    // directory.
    quint32 count = 0; // directory
    quint32 first = 0; // directory
    QByteArray content; // file
    // Written as the node's flags. The content is stored as given, so content marked packed must
    // already be packed.
    quint16 flags = 0; // file: packing flags
};

// Node indexes are positions in the list, and Dir's first index refers to them. For example, a
// root plus "a.txt" holding "hello" gives 9 data bytes, 22 name bytes and 44 tree bytes. The data
// section then starts at 20, names at 29, the tree at 51, and the whole bundle is 95 bytes long.
QByteArray Assemble(const QList<HandNode>& nodes)
{
    QByteArray data, names, tree;
    auto u16 = [](QByteArray& to, quint16 v) {
        char b[2];
        qToBigEndian(v, b);
        to.append(b, 2);
    };
    auto u32 = [](QByteArray& to, quint32 v) {
        char b[4];
        qToBigEndian(v, b);
        to.append(b, 4);
    };
    for (const HandNode& node : nodes) {
        const quint32 nameOffset = quint32(names.size());
        u16(names, quint16(node.name.size()));
        // The four bytes after the length are always zero here.
        u32(names, 0);
        for (QChar c : node.name)
            u16(names, c.unicode());
        u32(tree, nameOffset);
        if (node.directory) {
            // 2 is the directory flag.
            u16(tree, 2);
            u32(tree, node.count);
            u32(tree, node.first);
        } else {
            u16(tree, node.flags);
            // Two 16-bit fields, 0 and 1, come before the data offset, which is relative to the
            // data section.
            u16(tree, 0);
            u16(tree, 1);
            u32(tree, quint32(data.size()));
            u32(data, quint32(node.content.size()));
            data.append(node.content);
        }
        // These 8 zero bytes bring every node to 22 bytes, the version 2 size.
        tree.append(QByteArray(8, '\0'));
    }
    QByteArray bundle("qres");
    // The header is the 4-byte magic plus four 32-bit fields, 20 bytes in all, and data follows it
    // at once.
    const quint32 dataAt = 20;
    const quint32 namesAt = dataAt + quint32(data.size());
    const quint32 treeAt = namesAt + quint32(names.size());
    u32(bundle, 2);
    u32(bundle, treeAt);
    u32(bundle, dataAt);
    u32(bundle, namesAt);
    return bundle + data + names + tree;
}

HandNode Dir(const QString& name, quint32 count, quint32 first)
{
    HandNode n;
    n.name = name;
    n.directory = true;
    n.count = count;
    n.first = first;
    return n;
}

HandNode File(const QString& name, const QByteArray& content, quint16 flags = 0)
{
    HandNode n;
    n.name = name;
    n.content = content;
    n.flags = flags;
    return n;
}

// A chain of directories, depth levels below the root, with one file at the bottom.
QList<HandNode> Chain(int depth)
{
    // The root's one child is node 1, each level points at the next index, and the file is node
    // depth + 1. Chain(3) therefore yields /d1/d2/d3/f.
    QList<HandNode> nodes { Dir(QString(), 1, 1) };
    for (int level = 1; level <= depth; ++level)
        nodes << Dir(QStringLiteral("d%1").arg(level), 1, quint32(level + 1));
    nodes << File(QStringLiteral("f"), "x");
    return nodes;
}

TEST(ResourceBundle, HandBuiltShapes)
{
    QByteArray bomb(1024 * 1024, 'a');
    QByteArray packedBomb = qCompress(bomb);
    // qCompress output begins with the big-endian unpacked size, so this overwrites the announced
    // size while the stream still unpacks to 1 MiB.
    qToBigEndian(quint32(100), packedBomb.data()); // announces 100 bytes, unpacks to 1 MiB
    QByteArray tooLargeZstd(ResourceBundle::kMaxEntrySize + 1, 'z');
    QByteArray packedTooLarge(ZSTD_compressBound(size_t(tooLargeZstd.size())), Qt::Uninitialized);
    // The zstd output is cut to the size ZSTD_compress returns.
    packedTooLarge.resize(qsizetype(ZSTD_compress(packedTooLarge.data(), size_t(packedTooLarge.size()),
        tooLargeZstd.constData(), size_t(tooLargeZstd.size()), 1)));

    // The root claims kMaxNodes + 1 children, and the loop, which includes kMaxNodes, adds exactly
    // that many files.
    QList<HandNode> many { Dir(QString(), ResourceBundle::kMaxNodes + 1, 1) };
    for (int i = 0; i <= ResourceBundle::kMaxNodes; ++i)
        many << File(QStringLiteral("f%1").arg(i), QByteArray());
    QList<HandNode> bigTotal { Dir(QString(), 9, 1) };
    // Each of the nine files unpacks to kMaxEntrySize, which one entry alone may reach, as a case
    // below shows. The case for nine expects the total cap to refuse them together.
    const QByteArray packedLargest = qCompress(QByteArray(ResourceBundle::kMaxEntrySize, 'b'));
    for (int i = 0; i < 9; ++i)
        bigTotal << File(QStringLiteral("f%1").arg(i), packedLargest, 0x1);

    const struct {
        const char* name;
        QList<HandNode> nodes;
        bool accepted;
    } cases[] = {
        { "one file", { Dir(QString(), 1, 1), File("a.txt", "hello") }, true },
        { "an empty root", { Dir(QString(), 0, 0) }, true },
        { "nested as deep as allowed", Chain(ResourceBundle::kMaxDepth - 1), true },
        { "nested too deep", Chain(ResourceBundle::kMaxDepth), false },
        { "two directories sharing a child",
            { Dir(QString(), 2, 1), Dir("a", 1, 3), Dir("b", 1, 3), File("f", "x") }, false },
        { "the same name twice", { Dir(QString(), 2, 1), File("a", "1"), File("a", "2") }, false },
        { "a name \"..\"", { Dir(QString(), 1, 1), File("..", "1") }, false },
        { "a zlib bomb", { Dir(QString(), 1, 1), File("bomb", packedBomb, 0x1) }, false },
        { "a zstd entry over the size cap", { Dir(QString(), 1, 1), File("big", packedTooLarge, 0x4) },
            false },
        { "an entry over the size cap", { Dir(QString(), 1, 1), File("big", tooLargeZstd) }, false },
        { "a packed entry as large as allowed", { Dir(QString(), 1, 1), File("big", packedLargest, 0x1) },
            true },
        { "entries over the total cap", bigTotal, false },
        { "too many entries", many, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResourceBundle bundle;
        QString error;
        EXPECT_EQ(ResourceBundle::Parse(Assemble(c.nodes), &bundle, &error), c.accepted)
            << error.toStdString();
    }
    // Parse is called without an error string here, and the path it reports joins every directory
    // level.
    ResourceBundle deep;
    ASSERT_TRUE(ResourceBundle::Parse(Assemble(Chain(3)), &deep));
    EXPECT_EQ(deep.Paths(), QStringList { "/d1/d2/d3/f" });
}

TEST(ResourceBundle, RefusesMoreThanItsSizeCap)
{
    QByteArray huge = Assemble({ Dir(QString(), 1, 1), File("a", "x") });
    // The padding lies outside every section, so only the size of the whole input can be the
    // reason for refusing it.
    huge.append(QByteArray(ResourceBundle::kMaxBundleSize, '\0'));
    ResourceBundle bundle;
    EXPECT_FALSE(ResourceBundle::Parse(huge, &bundle));
}

} // namespace
