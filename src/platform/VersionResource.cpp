/*
 * Finds the version record embedded in a 64-bit ELF file. The header is checked, each section's
 * name is looked up in the section-name string table, and the first section named exactly
 * ".tarn_version" is read as an EmbeddedVersionData and copied into a FileVersionInfo. Any failed
 * check or read gives nothing.
 */
#include "platform/VersionResource.h"

#include <QFile>
#include <cstring>
#include <elf.h>

namespace {

// True only when all sizeof(T) bytes were read at offset, so a short read near the end of the file
// counts as failure.
template <typename T> bool ReadAt(QFile& file, quint64 offset, T& out)
{
    if (!file.seek(static_cast<qint64>(offset)))
        return false;
    return file.read(reinterpret_cast<char*>(&out), sizeof(T)) == static_cast<qint64>(sizeof(T));
}

} // namespace

std::optional<FileVersionInfo> ReadFileVersionInfo(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    Elf64_Ehdr header {};
    if (!ReadAt(file, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0
        || header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr)
        || header.e_shstrndx >= header.e_shnum)
        return std::nullopt;
    Elf64_Shdr names {};
    if (!ReadAt(file, header.e_shoff + quint64(header.e_shstrndx) * sizeof(Elf64_Shdr), names))
        return std::nullopt;
    static const char kSection[] = ".tarn_version";
    for (quint32 i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr section {};
        if (!ReadAt(file, header.e_shoff + quint64(i) * sizeof(Elf64_Shdr), section))
            return std::nullopt;
        // The name is read with its terminating zero (14 bytes for ".tarn_version"), so the
        // compare matches only that exact name and not a longer one that starts with it. A section
        // whose name cannot be read is passed over.
        char name[sizeof(kSection)] = {};
        if (!file.seek(static_cast<qint64>(names.sh_offset + section.sh_name))
            || file.read(name, sizeof(name)) != static_cast<qint64>(sizeof(name))
            || std::memcmp(name, kSection, sizeof(kSection)) != 0)
            continue;
        EmbeddedVersionData data {};
        // Only the first section with that name is considered: if it is too short or has the wrong
        // magic, the search ends with nothing.
        if (section.sh_size < sizeof(data) || !ReadAt(file, section.sh_offset, data)
            || std::memcmp(data.magic, "TARNVER1", 8) != 0)
            return std::nullopt;
        FileVersionInfo info;
        info.major = data.major;
        info.minor = data.minor;
        info.build = data.build;
        info.revision = data.revision;
        info.hasSpecialBuild = data.hasSpecialBuild != 0;
        // Forcing the last byte to zero keeps fromLatin1 inside the 34-byte field even when the
        // file fills it completely.
        data.specialBuild[sizeof(data.specialBuild) - 1] = '\0';
        info.specialBuild = QString::fromLatin1(data.specialBuild);
        return info;
    }
    return std::nullopt;
}
