#pragma once
// The program's own English string table: every numbered text the user can see,
// addressed by its resource id. A language library may supply other texts for the
// same ids; LoadStr (Resources.h) decides which one is used.
#include <cstddef>

struct BuiltinString {
    int id;
    const char* text; // UTF-8, used byte for byte
};

// The whole table, sorted by id, each id once.
const BuiltinString* BuiltinStringsBegin();
const BuiltinString* BuiltinStringsEnd();

// The English text of id, or nullptr when the table has no such id.
const char* FindBuiltinString(int id);
