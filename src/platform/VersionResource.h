#pragma once
// Version data embedded in an executable, and the reader that finds it in a file.
#include <QString>
#include <cstdint>
#include <optional>

extern "C" {
struct EmbeddedVersionData {
    char magic[8]; // "TARNVER1"
    uint16_t major, minor, build, revision;
    uint16_t language, codePage; // the one translation the data lists
    uint16_t hasSpecialBuild; // 0: the "SpecialBuild" entry is absent
    char specialBuild[34];
};
}

struct FileVersionInfo {
    uint16_t major = 0, minor = 0, build = 0, revision = 0;
    bool hasSpecialBuild = false;
    QString specialBuild;
};

// Reads the version data of the executable at path; nothing when the file has none.
std::optional<FileVersionInfo> ReadFileVersionInfo(const QString& path);
