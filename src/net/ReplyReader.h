#pragma once
// Readers for the download service's XML-like replies. A reply is treated as flat
// text: a value is whatever lies between an opening and a closing tag, taken raw (no
// entity decoding, no trimming), so element order, nesting and white space around the
// tags do not matter.
#include <QString>

// Finds the first "<tag>" (letter case ignored) and the first "</tag>" after it and
// returns the text between them with its letter case as received. Tag attributes are
// not recognised. Returns false with an empty value when either tag is missing.
bool ReadReplyTag(const QString& tag, const QString& reply, QString& value);

// ReadReplyTag, then the value read as a decimal number the way strtol does it
// (leading white space skipped, optional sign, stops at the first non-digit, 0 without
// digits, clamped to the range of long). Returns false, leaving value as it was, when
// the tag is missing.
bool ReadReplyTagInt(const QString& tag, const QString& reply, long& value);

// Walks repeated "<Name>" elements (letter case as written here). Searches "<Name>"
// from start and the next "</Name>" after it; returns the position of that closing
// tag, which is the start for the next call, and the text between. Returns -1 with an
// empty value when either tag is missing or start lies outside the text.
int NextNameTag(const QString& reply, int start, QString& value);
