// Feeds arbitrary bytes, decoded as a server reply is, to the share list reader
// and the drop-down's choice of a share, and checks what they promise: the caps
// on names, every name taken from the reply, and a choice that is a shown entry.
//
// Input: byte 0 is the length of a default share name that follows; the rest is
// the reply.
#include "FuzzTargets.h"

#include "intake/UrlTaskPlan.h"

#include <QString>
#include <QStringList>

int FuzzShareList(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t defaultLength = qMin(size_t(data[0] % 32), size - 1);
    const QString defaultShare
        = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(defaultLength)).toLower();
    const QString reply = QString::fromUtf8(
        reinterpret_cast<const char*>(data + 1 + defaultLength), qsizetype(size - 1 - defaultLength));

    const QStringList names = intake::ParseShareNames(reply);
    FUZZ_CHECK(names.size() <= intake::kMaxShareNames);
    for (const QString& name : names) {
        FUZZ_CHECK(name.size() <= intake::kMaxShareNameLength);
        FUZZ_CHECK(reply.contains(name));
    }

    const intake::ShareChoice choice = intake::ChooseShare(names, defaultShare);
    FUZZ_CHECK(choice.shown.size() == names.size());
    FUZZ_CHECK(
        names.isEmpty() ? choice.selected == -1 : choice.selected >= 0 && choice.selected < names.size());
    // Shown sorted, letter case ignored.
    for (qsizetype i = 0; i + 1 < choice.shown.size(); ++i)
        FUZZ_CHECK(choice.shown[i].compare(choice.shown[i + 1], Qt::CaseInsensitive) <= 0);
    bool named = false;
    for (const QString& name : names)
        named = named || name.toLower() == defaultShare;
    if (named && choice.selected >= 0 && choice.selected < choice.shown.size())
        FUZZ_CHECK(choice.shown[choice.selected].toLower() == defaultShare);
    return 0;
}
