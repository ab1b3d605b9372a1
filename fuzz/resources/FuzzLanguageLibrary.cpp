// Feeds arbitrary bytes to the language library reader, as a library file from the
// Lang folder would reach it, and checks what it promises about its results: a
// bundle read stays within its caps, and every string a library keeps can be used
// as a format wherever the English text is.
#include "FuzzTargets.h"

#include "resources/FormatCheck.h"
#include "resources/LanguageLibrary.h"
#include "resources/ResourceBundle.h"
#include "resources/StringTable.h"

#include <QByteArray>
#include <QString>

int FuzzLanguageLibrary(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));

    ResourceBundle bundle;
    if (ResourceBundle::Parse(bytes, &bundle)) {
        qint64 total = 0;
        for (const QString& path : bundle.Paths()) {
            FUZZ_CHECK(path.startsWith(QLatin1Char('/')));
            const qint64 length = bundle.File(path).size();
            FUZZ_CHECK(length <= ResourceBundle::kMaxEntrySize);
            total += length;
        }
        FUZZ_CHECK(total <= ResourceBundle::kMaxTotalSize);
    }

    LanguageLibraryContent library;
    if (ReadLanguageLibrary(bytes, &library)) {
        for (auto it = library.texts.strings.cbegin(); it != library.texts.strings.cend(); ++it) {
            const char* english = FindBuiltinString(it.key());
            FUZZ_CHECK(SameFormatConversions(it.value(), english ? QString::fromUtf8(english) : QString()));
            FUZZ_CHECK(!it.value().isEmpty());
        }
        for (int id : library.refusedStrings)
            FUZZ_CHECK(!library.texts.strings.contains(id));
    }
    return 0;
}
