/*
 * Splits a text into its printf conversion tokens and compares two texts by those token lists, in
 * order.
 */
#include "resources/FormatCheck.h"

namespace {

bool IsSpecificationCharacter(QChar c)
{
    static const QStringView kCharacters = u"-+ #'0123456789.*hlLqjzZt";
    return kCharacters.contains(c);
}

} // namespace

QStringList FormatConversions(QStringView text)
{
    QStringList conversions;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] != u'%') {
            ++i;
            continue;
        }
        // Example: for "%-5.2f" the characters '-', '5', '.' and '2' are taken, then 'f'. For "%%"
        // the second '%' is taken as the conversion character, so it does not start a token of its
        // own.
        qsizetype end = i + 1;
        while (end < text.size() && IsSpecificationCharacter(text[end]))
            ++end;
        if (end < text.size())
            ++end; // the conversion character
        conversions << text.mid(i, end - i).toString();
        i = end;
    }
    return conversions;
}

bool SameFormatConversions(QStringView a, QStringView b)
{
    // The comparison depends on order, so "%s %d" and "%d %s" count as different.
    return FormatConversions(a) == FormatConversions(b);
}
