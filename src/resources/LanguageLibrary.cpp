/*
 * Reads a language library bundle in memory, requires its texts file, and parses it. It then drops
 * every string translation whose conversions differ from the built-in English text, and collects
 * the icon drawings found under /lang/icons. The caller's LanguageLibraryContent is replaced only
 * when every step succeeds.
 */
#include "resources/LanguageLibrary.h"

#include "resources/FormatCheck.h"
#include "resources/ResourceBundle.h"
#include "resources/StringTable.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

const QString kTextsPath = QStringLiteral("/lang/strings.tsv");

// "/lang/icons/156.svg" -> 156; 0 for any other path.
int IconId(const QString& path)
{
    // The id has one to five digits and no leading zero, so "/lang/icons/0156.svg" is ignored.
    static const QRegularExpression pattern(QStringLiteral("^/lang/icons/([1-9][0-9]{0,4})\\.svg$"));
    const QRegularExpressionMatch match = pattern.match(path);
    if (!match.hasMatch())
        return 0;
    const int id = match.captured(1).toInt();
    // Example: "/lang/icons/70000.svg" matches the pattern, but 70000 is above the 16-bit range,
    // so it gives 0 and is skipped.
    return id <= 65535 ? id : 0;
}

} // namespace

bool ReadLanguageLibrary(const QByteArray& bytes, LanguageLibraryContent* library, QString* error)
{
    ResourceBundle bundle;
    if (!ResourceBundle::Parse(bytes, &bundle, error))
        return false;
    if (!bundle.Contains(kTextsPath)) {
        if (error)
            *error = QStringLiteral("no %1 in the bundle").arg(kTextsPath);
        return false;
    }
    LanguageLibraryContent content;
    if (!ParseLanguageTexts(bundle.File(kTextsPath), &content.texts, error))
        return false;

    for (auto it = content.texts.strings.begin(); it != content.texts.strings.end();) {
        const char* english = FindBuiltinString(it.key());
        // An id with no built-in string is compared with an empty text, so its translation is kept
        // only if it contains no '%' at all.
        if (SameFormatConversions(it.value(), english ? QString::fromUtf8(english) : QString())) {
            ++it;
            continue;
        }
        content.refusedStrings.append(it.key());
        // erase returns the next iterator, which keeps the loop valid while entries are removed.
        it = content.texts.strings.erase(it);
    }
    std::sort(content.refusedStrings.begin(), content.refusedStrings.end());

    // Paths() is sorted, so icons are inserted in path order; each id has only one path, so no
    // icon replaces another.
    for (const QString& path : bundle.Paths()) {
        if (const int id = IconId(path))
            content.icons.insert(id, bundle.File(path));
    }
    *library = std::move(content);
    return true;
}
