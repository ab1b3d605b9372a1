#include "resources/Resources.h"

#include "resources/LanguageLibrary.h"
#include "resources/ResourceBundle.h"
#include "resources/StringTable.h"

#include <QFile>
#include <QFileInfo>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace {

// Platform-like failure codes, so that the start-up log line reads as it would
// with a resource DLL.
constexpr int kErrorFileNotFound = 2;
constexpr int kErrorAccessDenied = 5;
constexpr int kErrorBadExeFormat = 193;

// A loaded library. Built completely before it is published and never changed
// afterwards, so readers need the lock only to take their copy of a text.
struct LanguageLibrary {
    quint64 serial = 0;
    LanguageLibraryContent content;
};

// Loading and unloading take the lock exclusively, every lookup shares it. Loading
// normally happens once at start-up before any other thread exists, but LoadStr
// may run on any thread later (and tests load and unload while threads read), so
// the state is guarded rather than merely "set early". A standard shared mutex
// rather than Qt's: the thread sanitizer sees its synchronisation, while Qt's
// lock lives in a library it cannot look into and would be reported as a race.
struct Catalogue {
    std::shared_mutex lock;
    std::unique_ptr<const LanguageLibrary> library; // none: built-in English
    quint64 lastSerial = 0; // under the lock
};

Catalogue& TheCatalogue()
{
    static Catalogue catalogue; // thread-safe initialisation (C++11 statics)
    return catalogue;
}

// Reads the whole file, never more than a bundle may hold, and checks all of it.
// Returns the library or nullptr with *code set.
std::unique_ptr<LanguageLibrary> OpenLibrary(const QString& path, int* code)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists()) {
        *code = kErrorFileNotFound;
        return nullptr;
    }
    if (!info.isFile() || !info.isReadable()) {
        *code = kErrorAccessDenied;
        return nullptr;
    }
    QFile file(info.absoluteFilePath());
    if (!file.open(QIODevice::ReadOnly)) {
        *code = kErrorAccessDenied;
        return nullptr;
    }
    const QByteArray bytes = file.read(ResourceBundle::kMaxBundleSize + 1);
    auto library = std::make_unique<LanguageLibrary>();
    if (bytes.size() > ResourceBundle::kMaxBundleSize || !ReadLanguageLibrary(bytes, &library->content)) {
        *code = kErrorBadExeFormat;
        return nullptr;
    }
    return library;
}

std::optional<QString> Lookup(const QHash<quint32, QString> LanguageTexts::*texts, int owner, int item)
{
    // Both halves of the key are 16-bit; anything else would alias another text.
    if (owner < 1 || owner > 0xffff || item < 0 || item > 0xffff)
        return std::nullopt;
    const quint32 key = LanguageTextKey(owner, item);
    Catalogue& catalogue = TheCatalogue();
    // The QString copy shares its data with an atomic reference count, so it stays
    // valid after unlocking even if the library is unloaded right then.
    std::shared_lock<std::shared_mutex> reading(catalogue.lock);
    if (!catalogue.library)
        return std::nullopt;
    const QHash<quint32, QString>& map = catalogue.library->content.texts.*texts;
    const auto it = map.constFind(key);
    if (it == map.cend())
        return std::nullopt;
    return it.value();
}

} // namespace

QString LoadStr(int id)
{
    Catalogue& catalogue = TheCatalogue();
    {
        // The library is immutable while published; see Lookup for the copy.
        std::shared_lock<std::shared_mutex> reading(catalogue.lock);
        if (catalogue.library) {
            const QHash<int, QString>& strings = catalogue.library->content.texts.strings;
            const auto it = strings.constFind(id);
            if (it != strings.cend())
                return it.value();
        }
    }
    const char* builtin = FindBuiltinString(id);
    return builtin ? QString::fromUtf8(builtin) : QString();
}

bool LoadLanguageLibrary(const QString& path, int* errorCode)
{
    // Read and checked before the lock is taken: lookups go on meanwhile.
    int code = 0;
    std::unique_ptr<LanguageLibrary> library = OpenLibrary(path, &code);
    if (errorCode)
        *errorCode = code;
    Catalogue& catalogue = TheCatalogue();
    std::unique_lock<std::shared_mutex> writing(catalogue.lock);
    if (library)
        library->serial = ++catalogue.lastSerial;
    // A failed load leaves the built-in resources, not the library loaded before.
    catalogue.library = std::move(library);
    return catalogue.library != nullptr;
}

void UnloadLanguageLibrary()
{
    Catalogue& catalogue = TheCatalogue();
    std::unique_lock<std::shared_mutex> writing(catalogue.lock);
    catalogue.library.reset();
}

std::optional<QString> LanguageDialogText(int dialogId, int controlId)
{
    return Lookup(&LanguageTexts::dialogTexts, dialogId, controlId);
}

std::optional<QString> LanguageMenuText(int menuId, int commandId)
{
    return Lookup(&LanguageTexts::menuTexts, menuId, commandId);
}

std::optional<QString> LanguageMenuPopupText(int menuId, int position)
{
    return Lookup(&LanguageTexts::menuPopups, menuId, position);
}

QByteArray LanguageIconDrawing(int id)
{
    Catalogue& catalogue = TheCatalogue();
    std::shared_lock<std::shared_mutex> reading(catalogue.lock);
    return catalogue.library ? catalogue.library->content.icons.value(id) : QByteArray();
}

quint64 LanguageLibrarySerial()
{
    Catalogue& catalogue = TheCatalogue();
    std::shared_lock<std::shared_mutex> reading(catalogue.lock);
    return catalogue.library ? catalogue.library->serial : 0;
}

QString LanguageFileName(quint16 langId)
{
    return QString::asprintf("0x%04x.dll", static_cast<unsigned>(langId));
}
