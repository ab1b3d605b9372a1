// Feeds arbitrary bytes as the profile file to the reader of its typed text form,
// and checks what reader and writer promise together: only integers, strings and
// byte blocks under well-formed keys come out, and what is written reads back as
// the same values and is written again byte for byte.
#include "FuzzTargets.h"

#include "base/Profile.h"

#include <QByteArray>
#include <QSettings>
#include <QString>

int FuzzProfileText(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    const QSettings::SettingsMap values = Profile::ParseStoreText(text);
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const int type = it.value().typeId();
        FUZZ_CHECK(type == QMetaType::Int || type == QMetaType::QString || type == QMetaType::QByteArray);
        // A key is a name, possibly under a group path, without empty parts.
        FUZZ_CHECK(!it.key().isEmpty());
        FUZZ_CHECK(!it.key().startsWith(QLatin1Char('/')) && !it.key().endsWith(QLatin1Char('/')));
        FUZZ_CHECK(!it.key().contains(QLatin1String("//")));
    }

    const QByteArray written = Profile::FormatStoreText(values);
    const QSettings::SettingsMap readBack = Profile::ParseStoreText(written);
    FUZZ_CHECK(readBack == values);
    FUZZ_CHECK(Profile::FormatStoreText(readBack) == written);
    return 0;
}
