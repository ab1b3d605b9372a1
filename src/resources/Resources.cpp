#include "resources/Resources.h"

#include "resources/LanguagePack.h"
#include "resources/StringTable.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QResource>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace {

// Platform-like failure codes, so that the start-up log line reads as it would
// with a resource DLL.
constexpr int kErrorFileNotFound = 2;
constexpr int kErrorAccessDenied = 5;
constexpr int kErrorBadExeFormat = 193;

// The bundle's files live under the prefix "/lang" and the bundle is registered at
// the resource root, so they appear below ":/lang". Resources compiled into the
// program are searched before registered bundles, so a library cannot replace
// them by accident; only ":/lang" is its own.
const char kLanguageRoot[] = ":/lang";
const char kStringsFile[] = ":/lang/strings.tsv";
constexpr qint64 kBundleHeaderSize = 20;

// A loaded library. Built completely before it is published and never changed
// afterwards, so readers need the lock only to take their copy of a text.
struct LanguageLibrary {
    QString path; // exactly as registered; unregistering needs the same text
    QHash<int, QString> strings;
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
};

Catalogue& TheCatalogue()
{
    static Catalogue catalogue; // thread-safe initialisation (C++11 statics)
    return catalogue;
}

// Registers the bundle and reads its strings. Returns the library or nullptr
// with *code set; a failed attempt leaves nothing registered.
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
    auto library = std::make_unique<LanguageLibrary>();
    library->path = info.absoluteFilePath();
    // A bundle starts with "qres" and a header of five 32-bit numbers. Checking
    // that first keeps empty and tiny files away from the registration, which
    // leaks its read buffer when it refuses a file it could not map.
    {
        QFile file(library->path);
        if (!file.open(QIODevice::ReadOnly)) {
            *code = kErrorAccessDenied;
            return nullptr;
        }
        const QByteArray header = file.read(kBundleHeaderSize);
        if (header.size() < kBundleHeaderSize || !header.startsWith("qres")) {
            *code = kErrorBadExeFormat;
            return nullptr;
        }
    }
    // Checks the bundle's version and layout; other files are refused here.
    if (!QResource::registerResource(library->path)) {
        *code = kErrorBadExeFormat;
        return nullptr;
    }
    QFile stringsFile(QString::fromLatin1(kStringsFile));
    bool ok = stringsFile.open(QIODevice::ReadOnly);
    if (ok) {
        ok = ParseLanguageStrings(stringsFile.readAll(), &library->strings);
        stringsFile.close();
    }
    if (!ok) {
        QResource::unregisterResource(library->path);
        *code = kErrorBadExeFormat;
        return nullptr;
    }
    return library;
}

// Caller holds the lock exclusively.
void UnloadLocked(Catalogue& catalogue)
{
    if (!catalogue.library)
        return;
    QResource::unregisterResource(catalogue.library->path);
    catalogue.library.reset();
}

} // namespace

QString LoadStr(int id)
{
    Catalogue& catalogue = TheCatalogue();
    {
        // The library is immutable while published; the QString copy shares its
        // data with an atomic reference count, so it stays valid after unlocking
        // even if the library is unloaded right then.
        std::shared_lock<std::shared_mutex> reading(catalogue.lock);
        if (catalogue.library) {
            const auto it = catalogue.library->strings.constFind(id);
            if (it != catalogue.library->strings.cend())
                return it.value();
        }
    }
    const char* builtin = FindBuiltinString(id);
    return builtin ? QString::fromUtf8(builtin) : QString();
}

bool LoadLanguageLibrary(const QString& path, int* errorCode)
{
    Catalogue& catalogue = TheCatalogue();
    std::unique_lock<std::shared_mutex> writing(catalogue.lock);
    // The old library goes first: both would answer under ":/lang", and the one
    // registered earlier would win.
    UnloadLocked(catalogue);
    int code = 0;
    std::unique_ptr<LanguageLibrary> library = OpenLibrary(path, &code);
    if (errorCode)
        *errorCode = code;
    if (!library)
        return false;
    catalogue.library = std::move(library);
    // The resource system keeps a registered bundle until it is unregistered and
    // forgets it at exit without freeing it; unregister while the application
    // object goes away, when the resource system is still intact.
    static std::once_flag unloadAtExit;
    std::call_once(unloadAtExit, [] { qAddPostRoutine(UnloadLanguageLibrary); });
    return true;
}

void UnloadLanguageLibrary()
{
    Catalogue& catalogue = TheCatalogue();
    std::unique_lock<std::shared_mutex> writing(catalogue.lock);
    UnloadLocked(catalogue);
}

QString LanguageResourceRoot()
{
    Catalogue& catalogue = TheCatalogue();
    std::shared_lock<std::shared_mutex> reading(catalogue.lock);
    return catalogue.library ? QString::fromLatin1(kLanguageRoot) : QString();
}

QString LanguageFileName(quint16 langId)
{
    return QString::asprintf("0x%04x.dll", static_cast<unsigned>(langId));
}
