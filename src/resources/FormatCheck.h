#pragma once
// The conversion specifications of a printf format, for comparing a translated
// text with the English one it replaces. Texts of the string table are formats
// (FormatStr), so a translation whose conversions differ from the English text's
// would make the formatter read its arguments as other types than were passed.
#include <QStringList>
#include <QStringView>

// Every '%' of text with what follows it up to and including the conversion
// character, in order and exactly as written: "%s", "%d", "%02d", "%-5.2f", "%%".
// The flags, width, precision and length characters of printf ("-+ #'0-9.*" and
// "hlLqjzZt") are taken greedily, so a token always covers at least what the
// formatter reads for that '%'. A '%' at the very end is a token of its own.
QStringList FormatConversions(QStringView text);

// True when both texts have the same conversions in the same order, so that one
// may be used as a format wherever the other is.
bool SameFormatConversions(QStringView a, QStringView b);
